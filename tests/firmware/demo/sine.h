/* Sine and cosine of an angle in 256ths of a turn, in 1/16384ths, from a
   quarter-wave table: the demo turns its polygons with it and its sound
   driver makes its tone's wave with it. Integer arithmetic only, and a table
   of words: the sound processor has no unsigned halfword loads. */
#ifndef DEMO_SINE_H
#define DEMO_SINE_H

static const int sine_quarter[65] = {
    0,     402,   804,   1205,  1606,  2006,  2404,  2801,  3196,  3590,  3981,  4370,  4756,
    5139,  5520,  5897,  6270,  6639,  7005,  7366,  7723,  8076,  8423,  8765,  9102,  9434,
    9760,  10080, 10394, 10702, 11003, 11297, 11585, 11866, 12140, 12406, 12665, 12916, 13160,
    13395, 13623, 13842, 14053, 14256, 14449, 14635, 14811, 14978, 15137, 15286, 15426, 15557,
    15679, 15791, 15893, 15986, 16069, 16143, 16207, 16261, 16305, 16340, 16364, 16379, 16384,
};

static inline int sine(unsigned angle)
{
    unsigned a = angle & 63;
    switch ((angle >> 6) & 3) {
    case 0: return sine_quarter[a];
    case 1: return sine_quarter[64 - a];
    case 2: return -sine_quarter[a];
    default: return -sine_quarter[64 - a];
    }
}

static inline int cosine(unsigned angle) { return sine(angle + 64); }

#endif
