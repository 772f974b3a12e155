/*
 * Keeps a printer's options as a singly linked list of malloc'd key and value texts, newest key at
 * the head. optionListParse works on its own copy of the string: parse_option cuts each entry in
 * place, and store_entry renames MediaSize and MediaPageRotation before handing the pair to
 * optionListSet. optionListSet replaces an existing key's value or pushes a new node, so a key is
 * never stored twice. copyOptionPairs builds the plug-in's reversed pair list, which
 * freeOptionPairs releases.
 */
#include "option_list.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "paper_tables.h"

namespace {

// Copies n bytes and adds the terminator, so the source need not be terminated at n; null when
// malloc fails.
char* copy_text(const char* text, size_t n) {
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

char* copy_text(const char* text) { return copy_text(text, std::strlen(text)); }

// Linear and case-insensitive; since optionListSet never adds a key already present, the first
// match is the only one.
OptionNode* find_node(OptionNode* head, const char* key) {
  for (OptionNode* n = head; n != nullptr; n = n->next) {
    if (strcasecmp(n->key, key) == 0) return n;
  }
  return nullptr;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Stores one parsed entry under the key the grammar maps it to.
int store_entry(OptionList* list, const char* key, const char* value) {
  if (strcasecmp(key, "MediaSize") == 0) {
    const char* paper = mediaSizeToPaperName(value);
    // An unknown media name returns 0: the entry is dropped and parsing goes on.
    return paper == nullptr ? 0 : optionListSet(list, "PageSize", paper);
  }
  if (strcasecmp(key, "MediaPageRotation") == 0) return optionListSet(list, "Orientation", value);
  return optionListSet(list, key, value);
}

// The option-string grammar over a copy the caller owns: each key and
// value is cut in place into a terminated text inside it.
int parse_option(OptionList* list, char* text) {
  int status = 0;
  char* p = text;
  while (status == 0) {
    while (is_space(*p)) ++p;
    if (*p == '\0') break;
    // Tested only after leading white space, and at most one prefix is dropped per entry.
    if (std::strncmp(p, "ps:", 3) == 0) {
      p += 3;
    } else if (std::strncmp(p, "updf:", 5) == 0) {
      p += 5;
    }
    char* key = p;
    // The search for '=' runs past any ';', so "a;b=c" stores the value "c" under the key "a;b".
    char* equals = std::strchr(p, '=');
    // An entry without '=' reaches the end of the string: it has no value,
    // so it cannot set anything and is dropped.
    if (equals == nullptr) break;
    *equals = '\0';
    p = equals + 1;
    while (is_space(*p)) ++p;
    char* value = p;
    char* semicolon = std::strchr(p, ';');
    if (semicolon != nullptr) {
      *semicolon = '\0';
      p = semicolon + 1;
    } else {
      p += std::strlen(p);
    }
    // A -1 from storing ends the loop; entries stored before it stay in the list. Example: " A=1;
    // B= 2" stores A as "1" and B as "2".
    status = store_entry(list, key, value);
  }
  return status;
}

}  // namespace

OptionList* optionListNew(int output_fd) {
  OptionList* list = static_cast<OptionList*>(std::calloc(1, sizeof(OptionList)));
  if (list != nullptr) list->output_fd = output_fd;
  return list;
}

void optionListFree(OptionList* list) {
  if (list == nullptr) return;
  for (OptionNode* n = list->head; n != nullptr;) {
    OptionNode* next = n->next;
    std::free(n->key);
    std::free(n->value);
    std::free(n);
    n = next;
  }
  std::free(list);
}

int optionListSet(OptionList* list, const char* key, const char* value) {
  if (list == nullptr || key == nullptr || value == nullptr) return -1;
  // The value is copied first, so replacing an existing key's value needs only this one
  // allocation.
  char* value_copy = copy_text(value);
  if (value_copy == nullptr) return -1;
  if (OptionNode* node = find_node(list->head, key)) {
    std::free(node->value);
    node->value = value_copy;
    return 0;
  }
  OptionNode* node = static_cast<OptionNode*>(std::malloc(sizeof(OptionNode)));
  char* key_copy = copy_text(key);
  // Both allocations are checked together and any that succeeded are freed, leaving the list
  // unchanged.
  if (node == nullptr || key_copy == nullptr) {
    std::free(node);
    std::free(key_copy);
    std::free(value_copy);
    return -1;
  }
  *node = OptionNode{key_copy, value_copy, list->head};
  list->head = node;
  return 0;
}

char* option_list_get_value(const OptionNode* head, const char* key) {
  if (key == nullptr) return nullptr;
  // find_node only reads the list, so the const_cast changes nothing.
  const OptionNode* node = find_node(const_cast<OptionNode*>(head), key);
  return node == nullptr ? nullptr : copy_text(node->value);
}

int optionListParse(OptionList* list, const char* text) {
  if (list == nullptr || text == nullptr) return -1;
  char* copy = copy_text(text);
  if (copy == nullptr) return -1;
  const int status = parse_option(list, copy);
  std::free(copy);
  return status;
}

VkoefOptionPair* copyOptionPairs(const OptionList* list, bool* ok) {
  *ok = true;
  VkoefOptionPair* pairs = nullptr;
  if (list == nullptr) return nullptr;
  // Pushing each node in front of the copy reverses the order.
  for (const OptionNode* n = list->head; n != nullptr; n = n->next) {
    VkoefOptionPair* pair = static_cast<VkoefOptionPair*>(std::malloc(sizeof(VkoefOptionPair)));
    char* key = copy_text(n->key);
    char* value = copy_text(n->value);
    if (pair == nullptr || key == nullptr || value == nullptr) {
      std::free(pair);
      std::free(key);
      std::free(value);
      // The pairs built so far are freed, so a failure returns nothing to free. Example: a list C,
      // B, A (head C) copies to A, B, C.
      freeOptionPairs(pairs);
      *ok = false;
      return nullptr;
    }
    *pair = VkoefOptionPair{key, value, pairs};
    pairs = pair;
  }
  return pairs;
}

void freeOptionPairs(VkoefOptionPair* pairs) {
  while (pairs != nullptr) {
    VkoefOptionPair* next = pairs->next;
    std::free(pairs->key);
    std::free(pairs->value);
    std::free(pairs);
    pairs = next;
  }
}
