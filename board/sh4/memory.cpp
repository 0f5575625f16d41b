// Integer loads and stores in every addressing mode, MOVA, MOVCA.L and TAS.B.
#include "board/sh4/handlers.h"

namespace sh4::op {

template <typename T> void mov_store(Cpu& c, uint32_t op)
{
    store<T>(c, c.r[rn(op)], c.r[rm(op)]);
}

template <typename T> void mov_load(Cpu& c, uint32_t op)
{
    c.r[rn(op)] = sign_extend<T>(load<T>(c, c.r[rm(op)]));
}

// With n = m the stored value is the register before the decrement.
template <typename T> void mov_store_dec(Cpu& c, uint32_t op)
{
    uint32_t value = c.r[rm(op)];
    uint32_t address = c.r[rn(op)] - sizeof(T);
    store<T>(c, address, value);
    c.r[rn(op)] = address;
}

// With n = m the register receives the loaded value and is not incremented.
template <typename T> void mov_load_inc(Cpu& c, uint32_t op)
{
    uint32_t n = rn(op), m = rm(op);
    uint32_t value = sign_extend<T>(load<T>(c, c.r[m]));
    if (n != m)
        c.r[m] += sizeof(T);
    c.r[n] = value;
}

template <typename T> void mov_store_r0(Cpu& c, uint32_t op)
{
    store<T>(c, c.r[0] + c.r[rn(op)], c.r[rm(op)]);
}

template <typename T> void mov_load_r0(Cpu& c, uint32_t op)
{
    c.r[rn(op)] = sign_extend<T>(load<T>(c, c.r[0] + c.r[rm(op)]));
}

// Byte and word forms: R0,@(disp,Rn) with Rn in bits 7..4. Long form:
// Rm,@(disp,Rn) with the usual fields.
template <typename T> void mov_store_disp(Cpu& c, uint32_t op)
{
    if constexpr (sizeof(T) == 4)
        store<T>(c, c.r[rn(op)] + disp4(op) * 4, c.r[rm(op)]);
    else
        store<T>(c, c.r[rm(op)] + disp4(op) * sizeof(T), c.r[0]);
}

template <typename T> void mov_load_disp(Cpu& c, uint32_t op)
{
    if constexpr (sizeof(T) == 4)
        c.r[rn(op)] = load<T>(c, c.r[rm(op)] + disp4(op) * 4);
    else
        c.r[0] = sign_extend<T>(load<T>(c, c.r[rm(op)] + disp4(op) * sizeof(T)));
}

template <typename T> void mov_store_gbr(Cpu& c, uint32_t op)
{
    store<T>(c, c.gbr + imm8(op) * sizeof(T), c.r[0]);
}

template <typename T> void mov_load_gbr(Cpu& c, uint32_t op)
{
    c.r[0] = sign_extend<T>(load<T>(c, c.gbr + imm8(op) * sizeof(T)));
}

// `pc` already holds the instruction's address + 2.
void mov_w_load_pc(Cpu& c, uint32_t op)
{
    c.r[rn(op)] = sign_extend<uint16_t>(c.read16(c.pc + 2 + imm8(op) * 2));
}

void mov_l_load_pc(Cpu& c, uint32_t op)
{
    c.r[rn(op)] = c.read32(((c.pc + 2) & ~3u) + imm8(op) * 4);
}

void mova(Cpu& c, uint32_t op) { c.r[0] = ((c.pc + 2) & ~3u) + imm8(op) * 4; }

// No cache model: the line allocation is an ordinary store.
void movca_l(Cpu& c, uint32_t op) { c.write32(c.r[rn(op)], c.r[0]); }

// Read and write are separate accesses; there is no locked bus cycle.
void tas_b(Cpu& c, uint32_t op)
{
    uint32_t a = c.r[rn(op)];
    uint32_t v = c.read8(a);
    c.t = v == 0;
    c.write8(a, v | 0x80);
}

template void mov_store<uint8_t>(Cpu&, uint32_t);
template void mov_store<uint16_t>(Cpu&, uint32_t);
template void mov_store<uint32_t>(Cpu&, uint32_t);
template void mov_load<uint8_t>(Cpu&, uint32_t);
template void mov_load<uint16_t>(Cpu&, uint32_t);
template void mov_load<uint32_t>(Cpu&, uint32_t);
template void mov_store_dec<uint8_t>(Cpu&, uint32_t);
template void mov_store_dec<uint16_t>(Cpu&, uint32_t);
template void mov_store_dec<uint32_t>(Cpu&, uint32_t);
template void mov_load_inc<uint8_t>(Cpu&, uint32_t);
template void mov_load_inc<uint16_t>(Cpu&, uint32_t);
template void mov_load_inc<uint32_t>(Cpu&, uint32_t);
template void mov_store_r0<uint8_t>(Cpu&, uint32_t);
template void mov_store_r0<uint16_t>(Cpu&, uint32_t);
template void mov_store_r0<uint32_t>(Cpu&, uint32_t);
template void mov_load_r0<uint8_t>(Cpu&, uint32_t);
template void mov_load_r0<uint16_t>(Cpu&, uint32_t);
template void mov_load_r0<uint32_t>(Cpu&, uint32_t);
template void mov_store_disp<uint8_t>(Cpu&, uint32_t);
template void mov_store_disp<uint16_t>(Cpu&, uint32_t);
template void mov_store_disp<uint32_t>(Cpu&, uint32_t);
template void mov_load_disp<uint8_t>(Cpu&, uint32_t);
template void mov_load_disp<uint16_t>(Cpu&, uint32_t);
template void mov_load_disp<uint32_t>(Cpu&, uint32_t);
template void mov_store_gbr<uint8_t>(Cpu&, uint32_t);
template void mov_store_gbr<uint16_t>(Cpu&, uint32_t);
template void mov_store_gbr<uint32_t>(Cpu&, uint32_t);
template void mov_load_gbr<uint8_t>(Cpu&, uint32_t);
template void mov_load_gbr<uint16_t>(Cpu&, uint32_t);
template void mov_load_gbr<uint32_t>(Cpu&, uint32_t);

} // namespace sh4::op
