#include "trisk/kmm/KeyTree.h"

#include "trisk/kmm/KeyTypes.h"

#include "platform/crt/Heap.h"
#include "quandril/container/SecretWipe.h"

#include <cstring>

namespace {

uint32_t markValue = 0; // a new value for every post-order walk; nodes start at 0

void freeNode(KmmTreeNode* node) {
    kmmValue_free(node->value);
    qd_free(node);
}

} // namespace

KmmTreeValue* kmmValue_new(uint32_t capacity) {
    auto* value = static_cast<KmmTreeValue*>(qd_malloc(sizeof(KmmTreeValue)));
    if (value == nullptr)
        return nullptr;
    memset(value, 0, sizeof(*value));
    if (capacity != 0) {
        value->bytes = static_cast<uint8_t*>(qd_malloc(capacity));
        if (value->bytes == nullptr) {
            qd_free(value);
            return nullptr;
        }
        memset(value->bytes, 0, capacity);
    }
    value->capacity = capacity;
    return value;
}

void kmmValue_free(KmmTreeValue* value) {
    if (value == nullptr)
        return;
    if (value->bytes != nullptr) {
        qd_wipeSecret(value->bytes, value->capacity);
        qd_free(value->bytes);
    }
    qd_free(value);
}

uint32_t kmmValue_set(KmmTreeValue* value, const uint8_t* data, uint32_t length, uint32_t tag) {
    if (value == nullptr || (data == nullptr && length != 0))
        return KMM_NULL_ARGUMENT;
    if (length > value->capacity) {
        auto* bytes = static_cast<uint8_t*>(qd_malloc(length));
        if (bytes == nullptr)
            return KMM_NO_MEMORY;
        if (value->bytes != nullptr) {
            qd_wipeSecret(value->bytes, value->capacity);
            qd_free(value->bytes);
        }
        value->bytes = bytes;
        value->capacity = length;
    }
    if (length != 0)
        memmove(value->bytes, data, length);
    value->length = length;
    value->tag = tag;
    return KMM_OK;
}

KmmTreeValue* kmmValue_copy(const KmmTreeValue* value) {
    if (value == nullptr)
        return nullptr;
    KmmTreeValue* copy = kmmValue_new(value->capacity);
    if (copy != nullptr && kmmValue_set(copy, value->bytes, value->length, value->tag) != KMM_OK) {
        kmmValue_free(copy);
        return nullptr;
    }
    return copy;
}

KmmTreeNode* kmmTree_find(const KmmTree* tree, uint32_t handle) {
    if (tree == nullptr)
        return nullptr;
    KmmTreeNode* node = tree->root;
    while (node != nullptr && node->handle != handle)
        node = handle < node->handle ? node->left : node->right;
    return node;
}

uint32_t kmmTree_insert(KmmTree* tree, uint32_t handle, const uint8_t* data, uint32_t length, uint32_t tag,
                        KmmTreeNode** inserted) {
    if (tree == nullptr)
        return KMM_NULL_ARGUMENT;
    KmmTreeNode* parent = nullptr;
    KmmTreeNode* node = tree->root;
    while (node != nullptr) {
        if (node->handle == handle)
            return KMM_ID_TAKEN;
        parent = node;
        node = handle < node->handle ? node->left : node->right;
    }
    auto* leaf = static_cast<KmmTreeNode*>(qd_malloc(sizeof(KmmTreeNode)));
    if (leaf == nullptr)
        return KMM_NO_MEMORY;
    memset(leaf, 0, sizeof(*leaf));
    leaf->handle = handle;
    leaf->value = kmmValue_new(length);
    if (leaf->value == nullptr || kmmValue_set(leaf->value, data, length, tag) != KMM_OK) {
        kmmValue_free(leaf->value);
        qd_free(leaf);
        return KMM_NO_MEMORY;
    }
    leaf->parent = parent;
    if (parent == nullptr)
        tree->root = leaf;
    else if (handle < parent->handle)
        parent->left = leaf;
    else
        parent->right = leaf;
    ++tree->count;
    if (inserted != nullptr)
        *inserted = leaf;
    return KMM_OK;
}

uint32_t kmmTree_delete(KmmTree* tree, uint32_t handle) {
    if (tree == nullptr)
        return KMM_NULL_ARGUMENT;
    KmmTreeNode* node = kmmTree_find(tree, handle);
    if (node == nullptr)
        return KMM_NOT_FOUND;
    if (node->left != nullptr && node->right != nullptr) {
        // Take over the successor's handle and value; the successor goes instead.
        KmmTreeNode* successor = kmmTree_leftmost(node->right);
        kmmValue_free(node->value);
        node->handle = successor->handle;
        node->value = successor->value;
        successor->value = nullptr;
        node = successor;
    }
    KmmTreeNode* child = node->left != nullptr ? node->left : node->right;
    if (child != nullptr)
        child->parent = node->parent;
    if (node->parent == nullptr)
        tree->root = child;
    else if (node->parent->left == node)
        node->parent->left = child;
    else
        node->parent->right = child;
    freeNode(node);
    --tree->count;
    return KMM_OK;
}

KmmTreeNode* kmmTree_leftmost(KmmTreeNode* node) {
    while (node != nullptr && node->left != nullptr)
        node = node->left;
    return node;
}

KmmTreeNode* kmmTree_rightmost(KmmTreeNode* node) {
    while (node != nullptr && node->right != nullptr)
        node = node->right;
    return node;
}

void kmmTree_destroy(KmmTree* tree) {
    if (tree == nullptr)
        return;
    KmmTreeNode* node = tree->root;
    while (node != nullptr) {
        if (node->left != nullptr) {
            node = node->left;
        } else if (node->right != nullptr) {
            node = node->right;
        } else {
            KmmTreeNode* parent = node->parent;
            if (parent != nullptr) {
                if (parent->left == node)
                    parent->left = nullptr;
                else
                    parent->right = nullptr;
            }
            freeNode(node);
            node = parent;
        }
    }
    tree->root = nullptr;
    tree->count = 0;
}

uint32_t kmmTree_levelOrder(const KmmTree* tree, uint32_t** handles, uint32_t* count) {
    if (tree == nullptr || handles == nullptr || count == nullptr)
        return KMM_NULL_ARGUMENT;
    *handles = nullptr;
    *count = 0;
    if (tree->root == nullptr)
        return KMM_OK;
    auto* queue = static_cast<KmmTreeNode**>(qd_malloc(sizeof(KmmTreeNode*) * (tree->count + 1)));
    auto* out = static_cast<uint32_t*>(qd_malloc(sizeof(uint32_t) * (tree->count + 1)));
    if (queue == nullptr || out == nullptr) {
        qd_free(queue);
        qd_free(out);
        return KMM_NO_MEMORY;
    }
    uint32_t head = 0, tail = 0;
    queue[tail++] = tree->root;
    while (head < tail && head <= tree->count) {
        KmmTreeNode* node = queue[head++];
        out[*count] = node->handle;
        ++*count;
        if (node->left != nullptr && tail <= tree->count)
            queue[tail++] = node->left;
        if (node->right != nullptr && tail <= tree->count)
            queue[tail++] = node->right;
    }
    qd_free(queue);
    *handles = out;
    return KMM_OK;
}

uint32_t kmmTree_postOrder(KmmTree* tree, uint32_t** handles, uint32_t* count) {
    if (tree == nullptr || handles == nullptr || count == nullptr)
        return KMM_NULL_ARGUMENT;
    *handles = nullptr;
    *count = 0;
    if (tree->root == nullptr)
        return KMM_OK;
    auto* out = static_cast<uint32_t*>(qd_malloc(sizeof(uint32_t) * (tree->count + 1)));
    if (out == nullptr)
        return KMM_NO_MEMORY;
    if (++markValue == 0)
        markValue = 1;
    const uint32_t done = markValue;
    KmmTreeNode* node = tree->root;
    while (node != nullptr) {
        if (node->left != nullptr && node->left->mark != done) {
            node = node->left;
        } else if (node->right != nullptr && node->right->mark != done) {
            node = node->right;
        } else {
            node->mark = done;
            if (*count <= tree->count)
                out[(*count)++] = node->handle;
            node = node->parent;
        }
    }
    *handles = out;
    return KMM_OK;
}
