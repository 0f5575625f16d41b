/* A synthetic firmware image: code at the firmware area's uncached mirror,
   variables in system RAM from 0x8C010000 (the first 64 KB are left to the
   fixed result words that tests read back). */
OUTPUT_FORMAT("elf32-sh-linux")
OUTPUT_ARCH(sh)
ENTRY(_start)
MEMORY
{
  rom (rx) : ORIGIN = 0xA0000000, LENGTH = 2M
  ram (rw) : ORIGIN = 0x8C010000, LENGTH = 15M
}
SECTIONS
{
  .text : { KEEP(*(.text.start)) *(.text .text.*) } > rom
  .rodata : { *(.rodata .rodata.*) } > rom
  . = ALIGN(0x100);
  .vectors : { KEEP(*(.vectors)) } > rom
  .data : ALIGN(4) {
    __data_start = .;
    *(.data .data.*) *(.sdata .sdata.*)
    . = ALIGN(4);
    __data_end = .;
  } > ram AT > rom
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : ALIGN(4) {
    *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > ram
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
