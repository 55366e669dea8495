// Small records of a few fixed sizes (tokens, short shared texts) carved from
// large aligned blocks. The tokens of a long word then lie together on few
// pages (huge pages where the system gives them to a block that asks), so
// walking them costs few address translations, and no allocator header sits
// between them.
#pragma once

#include <stddef.h>

enum tn_item_kind {
    TN_ITEM_TOKEN,    // a norm_token
    TN_ITEM_TEXT_16,  // up to 16 bytes
    TN_ITEM_TEXT_32,  // up to 32 bytes
    TN_ITEM_KINDS,
};

// The bytes an item of the kind holds.
size_t tn_item_size(int kind);
// An item of the kind, uninitialised; NULL when out of memory (no record).
// Each call counts as one allocation for the failure seam of base/memory.
void *tn_item_alloc(int kind);
// Gives an item back (NULL allowed); its block is freed when it holds no
// items and another empty block of the kind is kept already.
void tn_item_free(void *item);
