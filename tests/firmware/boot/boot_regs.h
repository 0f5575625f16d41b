/* The ROM board's register window and the cartridge DMA channel as the
   synthetic firmware reaches them (area 0 through the uncached P2 mirror). */
#ifndef BOOT_REGS_H
#define BOOT_REGS_H

/* ROM board: the data address (bit 15 of the high half turns on
   auto-increment), the data port, the DMA source address. */
#define ROM_ADDRESS_HI 0xA05F7000u
#define ROM_ADDRESS_LO 0xA05F7004u
#define ROM_DATA 0xA05F7008u
#define ROM_DMA_HI 0xA05F700Cu
#define ROM_DMA_LO 0xA05F7010u
#define ROM_AUTO_INCREMENT 0x8000u

/* DIMM board: command, parameters and the control/status register, which
   reads 0x7FFF on a cartridge, 0x0011 while the DIMM's interrupt line is
   raised and 0x0111 otherwise. */
#define DIMM_COMMAND 0xA05F703Cu
#define DIMM_PARAMETER1 0xA05F7040u
#define DIMM_PARAMETER3 0xA05F7048u
#define DIMM_CONTROL 0xA05F704Cu
#define DIMM_CONTROL_CARTRIDGE 0x7FFFu
#define DIMM_CONTROL_RAISED 0x0011u
#define DIMM_LOWER_LINE 0x0100u
#define DIMM_NO_COMMAND 0x0001u
/* Command type 0 with bits 9-12 set: write the information block. */
#define DIMM_INFORMATION 0x1E00u
#define DIMM_INFO_WORD 0xAC01FC04u

/* Cartridge DMA: destination, length, direction, enable, start. */
#define CART_DMA_DESTINATION 0xA05F7404u
#define CART_DMA_LENGTH 0xA05F7408u
#define CART_DMA_DIRECTION 0xA05F740Cu
#define CART_DMA_ENABLE 0xA05F7414u
#define CART_DMA_START 0xA05F7418u
#define CART_DMA_END 0x4000u /* normal status bit 14 */

#endif
