// Laying out the resource tree: offsets first (directories breadth first, then the
// name strings, the data entries and the data), then the head bytes that use them.
// The time stamps stay zero, so that equal inputs give equal files.
#include "generator/resource_tree.h"

#include <algorithm>

#include "generator/bytes.h"
#include "generator/failure.h"

static bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  if (a.named != b.named) return a.named;  // named entries come first
  return a.named ? a.name < b.name : a.id < b.id;
}

static bool KeyEqual(const ResourceKey& a, const ResourceKey& b) {
  return a.named == b.named && (a.named ? a.name == b.name : a.id == b.id);
}

bool SortResources(std::vector<ResourceItem>* items) {
  std::sort(items->begin(), items->end(), [](const ResourceItem& a, const ResourceItem& b) {
    if (!KeyEqual(a.type, b.type)) return KeyLess(a.type, b.type);
    if (!KeyEqual(a.name, b.name)) return KeyLess(a.name, b.name);
    return a.language < b.language;
  });
  for (size_t k = 1; k < items->size(); k++) {
    const ResourceItem& item = (*items)[k];
    const ResourceItem& before = (*items)[k - 1];
    if (KeyEqual(item.type, before.type) && KeyEqual(item.name, before.name) &&
        item.language == before.language)
      return Fail("internal error: a resource is written twice");
  }
  return true;
}

static uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The tree's nodes, each with the offset of its directory from the section start and,
// for a named key, of its name string, so that every entry is written in one step.
struct NameNode {
  const ResourceKey* key;
  std::vector<size_t> items;
  uint64_t at;
  uint64_t nameAt;
};

struct TypeNode {
  const ResourceKey* key;
  std::vector<NameNode> names;
  uint64_t at;
  uint64_t nameAt;
};

struct Offsets {
  std::vector<TypeNode> types;
  std::vector<const ResourceKey*> strings;  // named keys, in the order of their strings
  uint64_t entriesAt;
};

static std::vector<TypeNode> GroupItems(const std::vector<ResourceItem>& items) {
  std::vector<TypeNode> types;
  for (size_t k = 0; k < items.size(); k++) {
    if (types.empty() || !KeyEqual(*types.back().key, items[k].type))
      types.push_back({&items[k].type, {}, 0, 0});
    std::vector<NameNode>& names = types.back().names;
    if (names.empty() || !KeyEqual(*names.back().key, items[k].name))
      names.push_back({&items[k].name, {}, 0, 0});
    names.back().items.push_back(k);
  }
  return types;
}

// Places the directories and the name strings; returns the end of the strings.
static uint64_t PlaceDirectoriesAndNames(Offsets* offsets) {
  uint64_t at = 16 + 8 * offsets->types.size();
  for (TypeNode& type : offsets->types) type.at = at, at += 16 + 8 * type.names.size();
  for (TypeNode& type : offsets->types)
    for (NameNode& name : type.names) name.at = at, at += 16 + 8 * name.items.size();
  auto placeName = [&](const ResourceKey* key, uint64_t* nameAt) {
    if (!key->named) return;
    offsets->strings.push_back(key);
    *nameAt = at;
    at += 2 + 2 * key->name.size();
  };
  for (TypeNode& type : offsets->types) {
    placeName(type.key, &type.nameAt);
    for (NameNode& name : type.names) placeName(name.key, &name.nameAt);
  }
  return at;
}

static void AppendDirectory(std::string* head, size_t named, size_t ids) {
  Append32(head, 0);  // characteristics
  Append32(head, 0);  // time stamp
  Append32(head, 0);  // version
  Append16(head, static_cast<uint32_t>(named));
  Append16(head, static_cast<uint32_t>(ids));
}

// A directory entry's first field: the id, or the offset of the name with the high bit.
template <typename Node>
static uint32_t KeyField(const Node& node) {
  if (!node.key->named) return node.key->id;
  return 0x80000000u | static_cast<uint32_t>(node.nameAt);
}

// The directory over nodes (types, or the names of one type) with their entries.
template <typename Node>
static void AppendNodeDirectory(std::string* head, const std::vector<Node>& nodes) {
  size_t named = 0;
  for (const Node& node : nodes) named += node.key->named;
  AppendDirectory(head, named, nodes.size() - named);
  for (const Node& node : nodes) {
    Append32(head, KeyField(node));
    Append32(head, 0x80000000u | static_cast<uint32_t>(node.at));
  }
}

static void AppendHead(const std::vector<ResourceItem>& items, uint32_t sectionRva,
                       const Offsets& offsets, ResourceTreeLayout* tree) {
  std::string* head = &tree->head;
  AppendNodeDirectory(head, offsets.types);
  for (const TypeNode& type : offsets.types) AppendNodeDirectory(head, type.names);
  for (const TypeNode& type : offsets.types)
    for (const NameNode& name : type.names) {
      AppendDirectory(head, 0, name.items.size());
      for (size_t k : name.items) {
        Append32(head, items[k].language);
        Append32(head, static_cast<uint32_t>(offsets.entriesAt + 16 * k));
      }
    }
  for (const ResourceKey* key : offsets.strings) {
    Append16(head, static_cast<uint32_t>(key->name.size()));
    for (char16_t unit : key->name) Append16(head, unit);
  }
  while (head->size() % 4) *head += '\0';
  for (size_t k = 0; k < items.size(); k++) {
    Append32(head, sectionRva + static_cast<uint32_t>(tree->dataOffsets[k]));
    Append32(head, static_cast<uint32_t>(PiecesSize(items[k].data)));
    Append32(head, items[k].codePage);
    Append32(head, 0);
  }
}

// Where the item's first long file range starts in the item's data, less where it
// starts in its file (modulo 2^64, which the copy block divides); false when it has none.
static bool FirstLongRange(const std::vector<Piece>& data, uint64_t* shift) {
  uint64_t at = 0;
  for (const Piece& piece : data) {
    if (!piece.path.empty() && piece.length >= kLongFileRange) {
      *shift = at - piece.offset;
      return true;
    }
    at += PieceSize(piece);
  }
  return false;
}

bool LayOutResourceTree(const std::vector<ResourceItem>& items, uint32_t sectionRva,
                        ResourceTreeLayout* tree) {
  Offsets offsets;
  offsets.types = GroupItems(items);
  uint64_t at = AlignUp(PlaceDirectoriesAndNames(&offsets), 4);
  offsets.entriesAt = at;
  at += 16 * items.size();
  for (const ResourceItem& item : items) {
    at = AlignUp(at, 8);
    uint64_t shift;
    if (FirstLongRange(item.data, &shift))
      at += (kCopyBlock - (at + shift) % kCopyBlock) % kCopyBlock;
    tree->dataOffsets.push_back(at);
    at += PiecesSize(item.data);
  }
  tree->size = at;
  if (at > 0xFFFFFFFFull - sectionRva) return false;
  AppendHead(items, sectionRva, offsets, tree);
  return true;
}
