// Kernels of the simple operators (C++ linkage, see cuda_kernels.h): nvcc
// sees kernels, host code the host stubs of the same names.
#pragma once

#include <vector_types.h>

#include "backends/cuda/kernels/cuda_kernels.h"

// Element-wise: out[i] = f(a[i], b[i]) or f(in[i]).
QX_KERNEL void taabe340(int n, float *out, float *a, float *b);        // add
QX_KERNEL void taabe64(int n, float *out, float *a, float *b);         // multiply
QX_KERNEL void taabe179(int n, float *out, float factor, float *in);   // scale
QX_KERNEL void taabe210(int n, float *out, float *in);                 // relu
QX_KERNEL void taabe63(int n, float *out, float *in);                  // gelu
QX_KERNEL void taabe301(int n, float *out, float *in);                 // silu

// Row vector: out[r][c] = f(a[r][c], v[c]).
QX_KERNEL void taabe62(int rows, int cols, float *out, float *a, float *v);   // add
QX_KERNEL void taabe6(int rows, int cols, float *out, float *a, float *v);    // divide
QX_KERNEL void taabe305(int rows, int cols, float *out, float *a, float *v);  // subtract

// Byte moves.
QX_KERNEL void taabe42(unsigned char *rows, int row_bytes, int shift);  // shift rows left in place
QX_KERNEL void taabe119(int batch, int rows, int cols, int len, unsigned char *out, unsigned char *in);

// int16 channel normalisation.
QX_KERNEL void taabe306(int channels, int frames, short *out, short *in, short *mean, short *scale);

// int8 linear layers (accumulating: taabe196/taabe337; storing: taabe177/taabe59).
struct short2x2;
QX_KERNEL void taabe196(short *out, short *x, signed char *w, signed char *bias, int rows, int outputs, int n);
QX_KERNEL void taabe337(short *out, short2x2 *x, char4 *w, signed char *bias, int rows, int outputs, int n4);
QX_KERNEL void taabe177(short *out, short *x, signed char *w, signed char *bias, int rows, int outputs, int n);
QX_KERNEL void taabe59(short *out, short2x2 *x, char4 *w, signed char *bias, int rows, int outputs, int n4);

// Fixed-point recurrent cell and softmax.
QX_KERNEL void taabe335(int n, short *h, short *gates, short *c, short *z, short *cand, short *o);
QX_KERNEL void taabe69(int n, int *out, short *in);

// Float row kernels.
QX_KERNEL void taabe114(int n, float *out, float *in);                                         // softmax
QX_KERNEL void taabe101(int n, float eps, float *out, float *in, float *gamma, float *beta);  // layer norm
QX_KERNEL void taabe92(unsigned char *codes, float *pairs, float *in, int pair_stride, int first_pair, int outer,
                       int inner, int n);  // row quantisation to uint8
QX_KERNEL void taabe113(float *out, const float *x, const float *w, int rows, int n, int k);  // matrix product
QX_KERNEL void taabe212(int out_h, int out_w, int stride, int pad, int batch, int cout, int cin, int height, int width,
                        int kh, int kw, float *out, float *in, float *w);  // direct convolution

// Row gather: row idx[b] of a table of table_rows rows to row b (zeros for an
// index outside the table).
QX_KERNEL void taabe247(unsigned char *out, const unsigned char *table, const int *idx, int count, int row_bytes,
                        int table_rows);

// Attention: rotary embedding; probability-weighted values and scores, each
// with a float and a uint8 (codes and per-row (scale, min) pairs) overload.
QX_KERNEL void taabe133(float *out, float *in, int batch, int positions, int heads, int size, int first, float step);
QX_KERNEL void taabe130(float *P, float *O, float *V, int batch, int queries, int keys, int heads, int kv_heads,
                        int group, int size);
QX_KERNEL void taabe130(float *O, unsigned char *codes, float *pairs, float *P, int batch, int queries, int keys,
                        int capacity, int heads, int kv_heads, int size);
QX_KERNEL void taabe93(float *S, float *Q, float *K, int batch, int queries, int keys, int heads, int kv_heads,
                       int group, int size, float scale);
QX_KERNEL void taabe93(float *Q, unsigned char *codes, float *pairs, float *S, int batch, int queries, int keys,
                       int capacity, int heads, int kv_heads, int size, float scale);
