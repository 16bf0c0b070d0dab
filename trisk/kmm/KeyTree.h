// The key store's binary search trees, keyed by unsigned 32-bit handles, never rebalanced.
#pragma once

#include <cstdint>

struct KmmTreeValue {
    uint32_t tag;
    uint32_t capacity;
    uint32_t length;
    uint8_t* bytes; // capacity bytes, length of them valid
};

struct KmmTreeNode {
    uint32_t handle;
    KmmTreeNode* parent;
    KmmTreeNode* left;
    KmmTreeNode* right;
    KmmTreeValue* value;
    uint32_t mark;
};

struct KmmTree {
    KmmTreeNode* root;
    uint32_t count;
};

KmmTreeNode* kmmTree_find(const KmmTree* tree, uint32_t handle);
// 0, 4 when the handle is present (nothing inserted), 2 when memory runs out, 3 null tree.
uint32_t kmmTree_insert(KmmTree* tree, uint32_t handle, const uint8_t* data, uint32_t length, uint32_t tag,
                        KmmTreeNode** node);
// 0, 5 when the handle is not present, 3 null tree. The value's bytes are wiped before release.
uint32_t kmmTree_delete(KmmTree* tree, uint32_t handle);
KmmTreeNode* kmmTree_leftmost(KmmTreeNode* node);
KmmTreeNode* kmmTree_rightmost(KmmTreeNode* node);
// Frees every node and value (bytes wiped), root null and count 0.
void kmmTree_destroy(KmmTree* tree);
// Handles level by level, the root first; *handles is allocated (count entries), null when the
// tree is empty. 2 when memory runs out.
uint32_t kmmTree_levelOrder(const KmmTree* tree, uint32_t** handles, uint32_t* count);
// Handles after those of their children, walked without recursion by flipping marks.
uint32_t kmmTree_postOrder(KmmTree* tree, uint32_t** handles, uint32_t* count);

KmmTreeValue* kmmValue_new(uint32_t capacity);
void kmmValue_free(KmmTreeValue* value);
// Grows the bytes when needed (2 when that fails), copies, sets length and tag.
uint32_t kmmValue_set(KmmTreeValue* value, const uint8_t* data, uint32_t length, uint32_t tag);
KmmTreeValue* kmmValue_copy(const KmmTreeValue* value);
