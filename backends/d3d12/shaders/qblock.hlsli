// Quantised blocks as the shaders read them: a block of 16 rows x 8 inputs at
// w bits is 4w words; widths 1, 2, 4 and 8 are one plane, widths 3, 5, 6 and
// 7 a 4- or 2-bit plane followed by the narrower planes that carry the high
// bits (written by cs_repack*). Block metas: offset in the low half, scale in
// the high half, each sign, 5-bit exponent e and 10-bit mantissa m meaning
// (-1)^sign * m * 2^(e - 35).

float qscale_value(uint h) {
    // 2^(e - 35) built from its exponent bits: exact for e = 0..31.
    const float power = asfloat((((h >> 10) & 31u) + 92u) << 23);
    const float magnitude = (float)(h & 1023u) * power;
    return (h & 0x8000u) != 0u ? -magnitude : magnitude;
}

// The 8 codes of row r from one plane of `bits` bits starting at word `base`.
void qplane_row(uint base, uint bits, uint r, out uint q[8]) {
    uint i;
    if (bits == 1u) {
        const uint byte = (QX_BLOCKS[base + r / 4u] >> (8u * (r % 4u))) & 255u;
        for (i = 0; i < 8u; i++) q[i] = (byte >> i) & 1u;
    } else if (bits == 2u) {
        const uint halfword = (QX_BLOCKS[base + r / 2u] >> (16u * (r % 2u))) & 65535u;
        for (i = 0; i < 8u; i++) q[i] = (halfword >> (2u * i)) & 3u;
    } else if (bits == 4u) {
        const uint word = QX_BLOCKS[base + r];
        for (i = 0; i < 8u; i++) q[i] = (word >> (4u * i)) & 15u;
    } else {
        const uint lo = QX_BLOCKS[base + 2u * r], hi = QX_BLOCKS[base + 2u * r + 1u];
        for (i = 0; i < 4u; i++) {
            q[i] = (lo >> (8u * i)) & 255u;
            q[i + 4u] = (hi >> (8u * i)) & 255u;
        }
    }
}

// The 8 codes of row r of the repacked block of width w at word `base`.
void qblock_row(uint base, uint w, uint r, out uint q[8]) {
    uint i;
    uint high[8];
    if (w == 1u || w == 2u || w == 4u || w == 8u) {
        qplane_row(base, w, r, q);
        return;
    }
    if (w == 3u) {
        qplane_row(base, 2u, r, q);
        qplane_row(base + 8u, 1u, r, high);
        for (i = 0; i < 8u; i++) q[i] += high[i] << 2;
        return;
    }
    qplane_row(base, 4u, r, q);
    if (w == 5u) {
        qplane_row(base + 16u, 1u, r, high);
        for (i = 0; i < 8u; i++) q[i] += high[i] << 4;
        return;
    }
    qplane_row(base + 16u, 2u, r, high);
    for (i = 0; i < 8u; i++) q[i] += high[i] << 4;
    if (w == 7u) {
        qplane_row(base + 24u, 1u, r, high);
        for (i = 0; i < 8u; i++) q[i] += high[i] << 6;
    }
}
