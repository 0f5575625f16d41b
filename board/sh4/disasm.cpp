// Disassembly from the decode table's mnemonics, for the tracer and the tools.
#include "board/sh4/handlers.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace sh4 {

namespace {

// Each field is gathered from the pattern's letters. disp_bits counts the 'd' positions, because a
// displacement's sign can't be found without its width.
struct Fields {
    uint32_t n = 0, m = 0, imm = 0, disp = 0;
    int disp_bits = 0;
};

// The operand fields as the row's pattern lays them out.
Fields fields_of(const char* pattern, uint32_t opcode)
{
    Fields f;
    // Bits are taken from the top down, so each shift appends the next lower bit of its field. A
    // field keeps its value even if its letters are not adjacent.
    for (int i = 0; i < 16; ++i) {
        uint32_t bit = (opcode >> (15 - i)) & 1;
        switch (pattern[i]) {
        case 'n': f.n = (f.n << 1) | bit; break;
        case 'm': f.m = (f.m << 1) | bit; break;
        case 'i': f.imm = (f.imm << 1) | bit; break;
        case 'd': f.disp = (f.disp << 1) | bit; ++f.disp_bits; break;
        default: break;
        }
    }
    return f;
}

// Moves the field's top bit up to bit 31, then shifts back arithmetically to copy the sign down.
// An 8-bit 0xFC is shifted by 24 and comes back as -4. The pattern must have at least one 'd',
// since a shift by 32 is undefined.
int32_t signed_disp(const Fields& f)
{
    int shift = 32 - f.disp_bits;
    return static_cast<int32_t>(f.disp << shift) >> shift;
}

bool is_word(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The operands of the mnemonics that the table lists without them.
const char* implied_operands(std::string_view name)
{
    if (name == "fadd" || name == "fsub" || name == "fmul" || name == "fdiv" ||
        name == "fcmp/eq" || name == "fcmp/gt")
        return "fm,fn";
    if (name == "fmac")
        return "fr0,fm,fn";
    if (name == "fipr")
        return "fvm,fvn";
    if (name == "fsca")
        return "fpul,dn";
    if (name == "ftrv")
        return "xmtrx,fvn";
    if (name == "bt" || name == "bf" || name == "bt/s" || name == "bf/s" || name == "bra" ||
        name == "bsr")
        return "target";
    return "";
}

} // namespace

// Splits the mnemonic into name and operand template, then copies the template to the output,
// replacing each placeholder word with the opcode's field and keeping punctuation as it is.
std::string disassemble(uint32_t address, uint16_t opcode)
{
    const char* pattern = op::pattern_for(opcode);
    char buf[64];
    if (!pattern) {
        std::snprintf(buf, sizeof buf, ".word 0x%04x", opcode);
        return buf;
    }
    std::string_view mnemonic = decode_table[opcode].mnemonic;
    // With no space, find gives npos and substr then takes the whole mnemonic as the name.
    size_t space = mnemonic.find(' ');
    std::string_view name = mnemonic.substr(0, space);
    std::string_view operands =
        space == std::string_view::npos ? implied_operands(name) : mnemonic.substr(space + 1);
    Fields f = fields_of(pattern, opcode);
    // The vector forms count registers in fours, FSCA's pair in twos.
    if (name == "fipr" || name == "ftrv") {
        f.n *= 4;
        f.m *= 4;
    } else if (name == "fsca") {
        f.n *= 2;
    }
    // The access size scales the displacement. MOVA has no size suffix but counts in longwords.
    uint32_t size = 1;
    if (name.ends_with(".w"))
        size = 2;
    else if (name.ends_with(".l") || name == "mova")
        size = 4;
    // For these names an immediate of 0xFF prints as -1; for the others it prints as 0xff.
    bool signed_imm = name == "add" || name == "mov" || name == "cmp/eq";

    std::string out(name);
    if (operands.empty())
        return out;
    out += ' ';
    size_t i = 0;
    while (i < operands.size()) {
        if (!is_word(operands[i]) || (i > 0 && is_word(operands[i - 1]))) {
            out += operands[i++];
            continue;
        }
        size_t end = i;
        while (end < operands.size() && is_word(operands[end]))
            ++end;
        // Whole words are compared, and '_' is part of a word, so "rm_bank" is not mistaken for
        // "rm". Words that match no placeholder are copied unchanged.
        std::string_view word = operands.substr(i, end - i);
        if (word == "rn")
            std::snprintf(buf, sizeof buf, "r%u", f.n);
        else if (word == "rm")
            std::snprintf(buf, sizeof buf, "r%u", f.m);
        else if (word == "rm_bank")
            std::snprintf(buf, sizeof buf, "r%u_bank", f.m & 7);
        else if (word == "fn")
            std::snprintf(buf, sizeof buf, "fr%u", f.n);
        else if (word == "fm")
            std::snprintf(buf, sizeof buf, "fr%u", f.m);
        else if (word == "dn")
            std::snprintf(buf, sizeof buf, "dr%u", f.n);
        else if (word == "fvn")
            std::snprintf(buf, sizeof buf, "fv%u", f.n);
        else if (word == "fvm")
            std::snprintf(buf, sizeof buf, "fv%u", f.m);
        else if (word == "imm" && signed_imm)
            std::snprintf(buf, sizeof buf, "%d", static_cast<int8_t>(f.imm));
        else if (word == "imm")
            std::snprintf(buf, sizeof buf, "0x%02x", f.imm);
        else if (word == "target") {
            // Branches count in two-byte instructions from address + 4. Opcode 0x89FC at
            // 0x8C001000 has displacement -4, giving 0x8C001004 - 8 = 0x8C000FFC.
            uint32_t target = address + 4 + static_cast<uint32_t>(signed_disp(f) * 2);
            std::snprintf(buf, sizeof buf, "0x%08x", target);
        } else if (word == "disp" && operands.substr(end).starts_with(",pc)")) {
            // PC-relative operands are shown as the address they reach.
            uint32_t base = size == 2 ? address + 4 : (address + 4) & ~3u;
            // Longword forms round the base down to a multiple of four: at 0x8C001002 with
            // displacement 1, the base is 0x8C001004 and the result 0x8C001008.
            std::snprintf(buf, sizeof buf, "0x%08x", base + f.disp * size);
            out.pop_back();  // the "("
            out += buf;
            // Skips the four characters of ",pc)", which the address replaces.
            i = end + 4;
            continue;
        } else if (word == "disp")
            std::snprintf(buf, sizeof buf, "%u", f.disp * size);
        else
            std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(word.size()), word.data());
        out += buf;
        i = end;
    }
    return out;
}

// The stream must be a std::FILE*. The opcode is printed as passed, but only its low 16 bits are
// disassembled.
void print_trace(void* stream, uint32_t address, uint32_t opcode)
{
    std::fprintf(static_cast<std::FILE*>(stream), "%08x  %04x  %s\n", address, opcode,
                 disassemble(address, static_cast<uint16_t>(opcode)).c_str());
}

} // namespace sh4
