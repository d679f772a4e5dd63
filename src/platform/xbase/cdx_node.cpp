/*
 * Encodes and decodes 512-byte CDX index pages. An interior page holds, from byte 12, fixed
 * entries of key, big-endian record number and big-endian child page. A leaf page holds a 24-byte
 * header, then packed little-endian entries of record number, duplicate count and trailing count,
 * with each entry's stored key bytes stacked downward from the page's end. Each stored key drops
 * the prefix it shares with the one before it and its trailing pad bytes. DecodeNode and
 * EncodeNode convert whole pages, LeafBytes sizes a leaf before encoding, and PatchLeafInsert
 * edits an encoded leaf in place while keeping its bit widths. EncodeDouble turns numbers into
 * keys whose byte order is their numeric order.
 */
#include "platform/xbase/cdx_node.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace xbase::detail {

namespace {

// Smallest b with 2^b > keyLen, so any count from 0 to keyLen fits in b bits; keyLen 10 gives 4
// (16 > 10), and keyLen 240 gives 8.
int BitsFor(int keyLen) {
  int b = 0;
  while ((1 << b) <= keyLen) ++b;
  return b;
}

// Bit widths of a leaf entry's record number, duplicate count and trailing count, and the entry's
// length e in bytes.
struct Widths {
  int rb, db, tb, e;
};

Widths WidthsFor(int keyLen, std::uint32_t maxRecno) {
  int b = BitsFor(keyLen);
  // The duplicate and trailing counts take b bits each and the record number the rest of 3 bytes.
  // Each byte added widens only the record number: keyLen 10 gives rb 16, so a maxRecno of 70000
  // needs e 4 with rb 24.
  Widths w{24 - 2 * b, b, b, 3};
  while (w.rb < 32 && static_cast<std::uint64_t>(maxRecno) > (std::uint64_t{1} << w.rb) - 1) {
    w.e += 1;
    w.rb += 8;
  }
  return w;
}

// Number of pad bytes at the key's end; this is keyLen for a key made only of pad.
int Trailing(const char* key, int keyLen, char pad) {
  int t = 0;
  while (t < keyLen && key[keyLen - 1 - t] == pad) ++t;
  return t;
}

// Length of the prefix two keys of keyLen bytes share.
int Common(const char* a, const char* b, int keyLen) {
  int i = 0;
  while (i < keyLen && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

// Bytes a leaf stores for key after prev (prev is null for the first entry): the key less its
// trailing pad and the prefix it shares with prev. The shared part is capped so it never reaches
// into either key's pad. With keyLen 5 and both keys "AB   ", trail is 3, common is 5 and dup is
// 2, so 0 bytes are stored.
int EntryKeyBytes(const char* prev, const char* key, int keyLen, char pad) {
  const int trail = Trailing(key, keyLen, pad);
  if (!prev) return keyLen - trail;
  const int prevTrail = Trailing(prev, keyLen, pad);
  const int dup = std::min(Common(prev, key, keyLen), keyLen - std::max(prevTrail, trail));
  return keyLen - dup - trail;
}

// Inserts key with recno as entry i of the encoded leaf p; prev and next are the full keys now at
// i - 1 and i (prev is null at i 0, and next is used only when i < count). The entry that was at i
// moves to i + 1, and its duplicate count is recomputed against the new key, so its stored bytes
// change. False leaves p untouched when i is out of range, recno or the new trailing count does
// not fit the page's present widths, or the key bytes would run into the entry array.
bool PatchLeafInsert(unsigned char* p, int kl, char pad, int i, const char* prev, const char* next,
                     const char* key, std::uint32_t recno) {
  const int c = Le16(p + 2);
  const std::uint32_t recMask = Le32(p + 14);
  const int dupMask = p[18], trailMask = p[19];
  const int rb = p[20], db = p[21], e = p[23];
  // e of 1 to 8 keeps an entry within the 64-bit value the lambdas build.
  if (i < 0 || i > c || recno > recMask || e < 1 || e > 8) return false;
  auto entry = [&](int j) {
    std::uint64_t v = 0;
    for (int k = e - 1; k >= 0; --k) v = v << 8 | p[24 + j * e + k];
    return v;
  };
  auto put = [&](int j, std::uint64_t v) {
    for (int k = 0; k < e; ++k) p[24 + j * e + k] = static_cast<unsigned char>(v >> (8 * k));
  };
  const int freeSpace = Le16(p + 12);
  // All key bytes on the page: 512 less the 24-byte header, the entries and the free space.
  const int keysTotal = 488 - c * e - freeSpace;
  // Where the key bytes of entry i begin (from the page's end) and how many it has;
  // counted from whichever end of the entries is nearer. An entry's key bytes are the
  // key's length less its duplicate and trailing counts, so a stretch of entries
  // needs its length times the key's less the sums of those counts.
  const std::uint64_t entryMask = e >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * e)) - 1;
  // On a little-endian host this reads 8 bytes at once and masks them to e bytes; near the page's
  // end, where 8 bytes would pass byte 512, it falls back to entry(j).
  auto valueAt = [&](int j) {
    if (std::endian::native == std::endian::little && 24 + j * e + 8 <= 512) {
      std::uint64_t v;
      std::memcpy(&v, p + 24 + j * e, 8);
      return v & entryMask;
    }
    return entry(j);
  };
  auto keyBytes = [&](int from, int to) {
    std::uint64_t counts = 0;  // duplicate and trailing counts together
    for (int j = from; j < to; ++j) {
      // After shifting by rb, the duplicate count is in the low db bits and the trailing count is
      // above it.
      const std::uint64_t v = valueAt(j) >> rb;
      counts += (v & static_cast<std::uint64_t>(dupMask)) + ((v >> db) & static_cast<std::uint64_t>(trailMask));
    }
    return (to - from) * kl - static_cast<int>(counts);
  };
  int before = 0, nOld = 0, tOld = 0;
  std::uint64_t vOld = 0;
  if (i < c) {
    vOld = valueAt(i);
    const int dup = static_cast<int>((vOld >> rb) & static_cast<std::uint64_t>(dupMask));
    tOld = static_cast<int>((vOld >> (rb + db)) & static_cast<std::uint64_t>(trailMask));
    nOld = kl - dup - tOld;
  }
  // Appending: every existing key lies before entry c.
  if (i == c) {
    before = keysTotal;
  } else if (i > c / 2) {
    before = keysTotal - nOld - keyBytes(i + 1, c);
  } else {
    before = keyBytes(0, i);
  }
  const int top = 512 - before;  // key bytes of entry i end here
  const int end = 512 - keysTotal;
  const int tNew = Trailing(key, kl, pad);
  if (tNew > trailMask) return false;
  int dNew = 0;
  // The new entry's shared prefix is capped by dupMask, and it is kept off both keys' pad as in
  // EntryKeyBytes.
  if (prev) dNew = std::min({Common(prev, key, kl), kl - std::max(Trailing(prev, kl, pad), tNew), dupMask});
  const int nNew = kl - dNew - tNew;
  int dNext = 0, nNext = 0;
  if (i < c) {
    // The displaced entry keeps its trailing count, but it now shares its prefix with the new key
    // rather than with prev.
    dNext = std::min({Common(key, next, kl), kl - std::max(tNew, tOld), dupMask});
    nNext = kl - dNext - tOld;
  }
  // With keyLen 4, keys "AAAA" and "ABCD", inserting "ABAA" at i 1 gives dNew 1 and nNew 3. The
  // old entry had dup 1 and nOld 3, and now has dNext 2 and nNext 2, so delta is 3 + 2 - 3 = 2.
  const int delta = nNew + (i < c ? nNext - nOld : 0);
  const int arrayEnd = 24 + (c + 1) * e;
  // Key bytes grow down toward the entry array, which gains one slot of e bytes.
  if (end - delta < arrayEnd) return false;
  // Key bytes: the entries after i move, then the changed entry and the new one.
  const int restTop = i < c ? top - nOld : top;
  // Key bytes of the entries after i, from end up to where the old entry i began, slide down by
  // delta (up when delta is negative).
  std::memmove(p + end - delta, p + end, static_cast<size_t>(restTop - end));
  // Zeroes the bytes an upward slide frees, so the free area stays zero as EncodeNode leaves it.
  if (delta < 0) std::memset(p + end, 0, static_cast<size_t>(-delta));
  // The displaced entry's stored part starts after its new shared prefix in its whole key.
  if (i < c) std::memcpy(p + top - nNew - nNext, next + dNext, static_cast<size_t>(nNext));
  std::memcpy(p + top - nNew, key + dNew, static_cast<size_t>(nNew));
  // Entries: shift, then write the new one and the one after it.
  std::memmove(p + 24 + (i + 1) * e, p + 24 + i * e, static_cast<size_t>((c - i) * e));
  put(i, static_cast<std::uint64_t>(recno) | static_cast<std::uint64_t>(dNew) << rb |
             static_cast<std::uint64_t>(tNew) << (rb + db));
  // vOld & recMask keeps only the old record number; both counts are rebuilt.
  if (i < c)
    put(i + 1, (vOld & recMask) | static_cast<std::uint64_t>(dNext) << rb |
                   static_cast<std::uint64_t>(tOld) << (rb + db));
  PutLe16(p + 2, static_cast<std::uint32_t>(c + 1));
  PutLe16(p + 12, static_cast<std::uint32_t>(end - delta - arrayEnd));
  return true;
}

// Entry length in bytes for a leaf of keyLen whose largest record number is maxRecno.
int EntryWidth(int keyLen, std::uint32_t maxRecno) { return WidthsFor(keyLen, maxRecno).e; }

// Decodes page p into node, replacing its keys, record numbers and children, and keeps the raw
// page in node.image. Throws CdxDamaged on any field a well-formed page cannot have, before
// decoding goes on with it.
void DecodeNode(const unsigned char* p, int keyLen, char pad, CdxNode& node) {
  if (keyLen < 1 || keyLen > 240) throw CdxDamaged("key length");
  node.attr = Le16(p);
  if (node.attr > 3) throw CdxDamaged("node attributes");
  const int count = Le16(p + 2);
  node.left = Le32(p + 4);
  node.right = Le32(p + 8);
  node.keys.clear();
  node.recnos.clear();
  node.children.clear();
  std::memcpy(node.image.data(), p, kPageSize);
  node.imageValid = true;
  const size_t kl = static_cast<size_t>(keyLen);
  if (!node.Leaf()) {
    // Interior entries of keyLen + 8 bytes must fit the 500 bytes after the 12-byte header; an
    // interior page with no keys is damaged.
    if (count == 0 || count * (keyLen + 8) > 500) throw CdxDamaged("interior key count");
    node.keys.resize(static_cast<size_t>(count) * kl);
    node.recnos.resize(static_cast<size_t>(count));
    node.children.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const unsigned char* e = p + 12 + static_cast<size_t>(i) * (kl + 8);
      std::memcpy(node.keys.data() + static_cast<size_t>(i) * kl, e, kl);
      node.recnos[static_cast<size_t>(i)] = Be32(e + kl);
      node.children[static_cast<size_t>(i)] = Be32(e + kl + 4);
    }
    return;
  }
  const int freeSpace = Le16(p + 12);
  const std::uint32_t recMask = Le32(p + 14);
  const int dupMask = p[18], trailMask = p[19];
  const int rb = p[20], db = p[21], tb = p[22], e = p[23];
  // The widths must fill e bytes exactly (rb + db + tb is 8e); for example, e 3 with keyLen 10 is
  // 16 + 4 + 4.
  if (e < 1 || e > 8 || rb + db + tb != 8 * e || rb > 32 || db > 8 || tb > 8)
    throw CdxDamaged("leaf bit widths");
  // Each mask must be all ones for its width, as EncodeNode writes it.
  if (recMask != static_cast<std::uint32_t>((std::uint64_t{1} << rb) - 1) || dupMask != (1 << db) - 1 ||
      trailMask != (1 << tb) - 1)
    throw CdxDamaged("leaf masks");
  const int arrayEnd = 24 + count * e;
  if (arrayEnd > 512) throw CdxDamaged("leaf key count");
  node.keys.resize(static_cast<size_t>(count) * kl);
  node.recnos.resize(static_cast<size_t>(count));
  int pos = 512;
  for (int i = 0; i < count; ++i) {
    std::uint64_t v = 0;
    const unsigned char* ent = p + 24 + i * e;
    for (int k = e - 1; k >= 0; --k) v = v << 8 | ent[k];
    const std::uint32_t recno = static_cast<std::uint32_t>(v & recMask);
    const int dup = static_cast<int>((v >> rb) & static_cast<std::uint64_t>(dupMask));
    const int trail = static_cast<int>((v >> (rb + db)) & static_cast<std::uint64_t>(trailMask));
    // The first entry cannot have duplicate bytes, because they are copied from the key decoded
    // before it.
    if (dup + trail > keyLen || (i == 0 && dup > 0)) throw CdxDamaged("leaf entry counts");
    const int n = keyLen - dup - trail;
    pos -= n;
    if (pos < arrayEnd) throw CdxDamaged("leaf key bytes overlap the entries");
    char* key = node.keys.data() + static_cast<size_t>(i) * kl;
    // The shared prefix is taken from the previous key, already rebuilt in node.keys.
    if (dup > 0) std::memcpy(key, key - kl, static_cast<size_t>(dup));
    std::memcpy(key + dup, p + pos, static_cast<size_t>(n));
    std::memset(key + dup + n, pad, static_cast<size_t>(trail));
    node.recnos[static_cast<size_t>(i)] = recno;
  }
  // The stored free space must equal the gap between the entries and the key bytes exactly.
  if (freeSpace != pos - arrayEnd) throw CdxDamaged("leaf free space");
}

// Bytes an encoded leaf of these keys would take, header and entries included, using the widths
// EncodeNode would choose for the largest record number. A result over 512 means EncodeNode would
// throw.
int LeafBytes(const char* keys, const std::uint32_t* recnos, int count, int keyLen, char pad) {
  std::uint32_t maxRecno = 0;
  for (int i = 0; i < count; ++i) maxRecno = std::max(maxRecno, recnos[i]);
  const Widths w = WidthsFor(keyLen, maxRecno);
  int total = 24 + count * w.e;
  int prevTrail = 0;
  for (int i = 0; i < count; ++i) {
    const char* key = keys + static_cast<size_t>(i) * static_cast<size_t>(keyLen);
    const int trail = Trailing(key, keyLen, pad);
    int dup = 0;
    // No cap by the duplicate mask is needed, since BitsFor makes that mask at least keyLen.
    if (i > 0) dup = std::min(Common(key - keyLen, key, keyLen), keyLen - std::max(prevTrail, trail));
    total += keyLen - dup - trail;
    prevTrail = trail;
  }
  return total;
}

int LeafBytes(const CdxNode& node, int keyLen, char pad) {
  return LeafBytes(node.keys.data(), node.recnos.data(), node.Count(), keyLen, pad);
}

// Writes node as a whole page into p, zeroing unused bytes first; leaf widths come from the node's
// largest record number. Throws CdxDamaged when the node does not fit one page.
void EncodeNode(const CdxNode& node, int keyLen, char pad, unsigned char* p) {
  std::memset(p, 0, kPageSize);
  const int count = node.Count();
  PutLe16(p, node.attr);
  PutLe16(p + 2, static_cast<std::uint32_t>(count));
  PutLe32(p + 4, node.left);
  PutLe32(p + 8, node.right);
  const size_t kl = static_cast<size_t>(keyLen);
  if (!node.Leaf()) {
    if (count * (keyLen + 8) > 500) throw CdxDamaged("interior node overfull");
    for (int i = 0; i < count; ++i) {
      unsigned char* e = p + 12 + static_cast<size_t>(i) * (kl + 8);
      std::memcpy(e, node.keys.data() + static_cast<size_t>(i) * kl, kl);
      PutBe32(e + kl, node.recnos[static_cast<size_t>(i)]);
      PutBe32(e + kl + 4, node.children[static_cast<size_t>(i)]);
    }
    return;
  }
  std::uint32_t maxRecno = 0;
  for (auto r : node.recnos) maxRecno = std::max(maxRecno, r);
  const Widths w = WidthsFor(keyLen, maxRecno);
  p[18] = static_cast<unsigned char>((1 << w.db) - 1);
  p[19] = static_cast<unsigned char>((1 << w.tb) - 1);
  PutLe32(p + 14, static_cast<std::uint32_t>((std::uint64_t{1} << w.rb) - 1));
  p[20] = static_cast<unsigned char>(w.rb);
  p[21] = static_cast<unsigned char>(w.db);
  p[22] = static_cast<unsigned char>(w.tb);
  p[23] = static_cast<unsigned char>(w.e);
  const int arrayEnd = 24 + count * w.e;
  int pos = 512;
  int prevTrail = 0;
  for (int i = 0; i < count; ++i) {
    const char* key = node.keys.data() + static_cast<size_t>(i) * kl;
    const int trail = Trailing(key, keyLen, pad);
    int dup = 0;
    if (i > 0) dup = std::min(Common(key - kl, key, keyLen), keyLen - std::max(prevTrail, trail));
    const int n = keyLen - dup - trail;
    pos -= n;
    if (pos < arrayEnd) throw CdxDamaged("leaf overfull");
    std::memcpy(p + pos, key + dup, static_cast<size_t>(n));
    const std::uint64_t v = static_cast<std::uint64_t>(node.recnos[static_cast<size_t>(i)]) |
                            static_cast<std::uint64_t>(dup) << w.rb |
                            static_cast<std::uint64_t>(trail) << (w.rb + w.db);
    for (int k = 0; k < w.e; ++k) p[24 + i * w.e + k] = static_cast<unsigned char>(v >> (8 * k));
    prevTrail = trail;
  }
  PutLe16(p + 12, static_cast<std::uint32_t>(pos - arrayEnd));
}

// Turns value into a key whose unsigned byte order matches numeric order: 4 bytes when keyLen is
// 4, otherwise 8.
std::string EncodeDouble(double value, int keyLen) {
  if (keyLen == 4) {
    // Four-byte keys hold the value clamped to the 32-bit signed range and truncated toward zero.
    // Flipping the sign bit makes -1 0x7FFFFFFF and 0 0x80000000, so negatives sort first.
    double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
    std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped)) ^ 0x80000000u;
    std::string k(4, '\0');
    PutBe32(reinterpret_cast<unsigned char*>(k.data()), u);
    return k;
  }
  if (value == 0) value = 0;  // -0 sorts as 0
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // Non-negative doubles get the sign bit set; negative ones are inverted whole, so a larger
  // magnitude gives smaller bytes and sorts lower. The result is written big-endian.
  bits = (bits >> 63) == 0 ? bits ^ (std::uint64_t{1} << 63) : ~bits;
  std::string k(8, '\0');
  for (int i = 0; i < 8; ++i) k[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
  return k;
}

// Undoes EncodeDouble according to the key's size; any size other than 4 or 8 gives 0.
double DecodeDouble(std::string_view key) {
  if (key.size() == 4) {
    std::uint32_t u = Be32(reinterpret_cast<const unsigned char*>(key.data())) ^ 0x80000000u;
    return static_cast<std::int32_t>(u);
  }
  if (key.size() != 8) return 0;
  std::uint64_t bits = 0;
  for (char c : key) bits = bits << 8 | static_cast<unsigned char>(c);
  // A set top bit marks a value that was non-negative.
  bits = (bits >> 63) != 0 ? bits ^ (std::uint64_t{1} << 63) : ~bits;
  return std::bit_cast<double>(bits);
}

}  // namespace xbase::detail
