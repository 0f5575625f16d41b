/* A game program: one image linked where the boot firmware copies it
   (CART_LOAD_ADDRESS in tests/firmware/cart/cart_layout.h) and entered at
   its first byte. The shared start code copies .data onto itself (it is
   already in place), clears .bss and points VBR at the vectors. */
OUTPUT_FORMAT("elf32-sh-linux")
OUTPUT_ARCH(sh)
ENTRY(_start)
MEMORY
{
  ram (rwx) : ORIGIN = 0x8C100000, LENGTH = 14M
}
SECTIONS
{
  .text : { KEEP(*(.text.start)) *(.text .text.*) } > ram
  .rodata : { *(.rodata .rodata.*) } > ram
  .vectors : ALIGN(0x100) { KEEP(*(.vectors)) } > ram
  .data : ALIGN(4) {
    __data_start = .;
    *(.data .data.*) *(.sdata .sdata.*)
    . = ALIGN(4);
    __data_end = .;
  } > ram
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : ALIGN(4) {
    *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > ram
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
