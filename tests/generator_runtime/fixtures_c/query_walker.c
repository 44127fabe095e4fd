// A generator in C: walks the model's ownership tree through the "query"
// import (root elements, then the children of each element) and returns
// one file, "tree.txt", with a line per element: its depth, its metaclass
// number and its qualified name. Every response is decoded in full and
// checked; a response that does not decode exactly ends the run with an
// error result that says where.

typedef unsigned char u8;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long i64;

__attribute__((import_module("velmar"), import_name("query")))
i64 velmar_query(int operation, const u8* request, int request_length, u8* response, int capacity);

extern u8 __heap_base;
// Null until the first allocation, then the first unused byte. Nothing is freed, so every pointer
// handed out stays valid for the whole run.
static u8* heap_next = 0;

// Addresses are rounded up to 8: with the next unused byte at 1029, a request for 5 bytes returns
// 1032 and leaves 1037. Memory grows by whole pages of 65536 bytes, and a refused growth returns
// null without moving heap_next.
static void* allocate(u32 size) {
  if (heap_next == 0) heap_next = &__heap_base;
  u32 at = ((u32)heap_next + 7u) & ~7u;
  u32 end = at + size;
  u32 have = (u32)__builtin_wasm_memory_size(0) * 65536u;
  if (end > have) {
    u32 pages = (end - have + 65535u) / 65536u;
    if (__builtin_wasm_memory_grow(0, pages) == (unsigned long)-1) return 0;
  }
  heap_next = (u8*)end;
  return (void*)at;
}

__attribute__((export_name("velmar_abi_version"))) i64 velmar_abi_version(void) { return 0x56454C4D41520007LL; }
__attribute__((export_name("velmar_alloc"))) u8* velmar_alloc(int size) { return allocate((u32)size); }

// The output buffer, grown by doubling.
static u8* out = 0;
static u32 out_length = 0, out_capacity = 0;
// Returns 0 when memory runs out. Growth moves the content to a new buffer and leaves the old one
// behind, so a pointer into out must not be kept across a call.
static int emit(const u8* bytes, u32 length) {
  if (out_length + length > out_capacity) {
    u32 capacity = out_capacity ? out_capacity : 4096;
    while (capacity < out_length + length) capacity *= 2;
    u8* grown = allocate(capacity);
    if (!grown) return 0;
    for (u32 i = 0; i < out_length; ++i) grown[i] = out[i];
    out = grown;
    out_capacity = capacity;
  }
  for (u32 i = 0; i < length; ++i) out[out_length + i] = bytes[i];
  out_length += length;
  return 1;
}
static int emit_number(u64 value) {
  // The largest u64 has 20 decimal digits, so both arrays just hold it. The do-while makes zero
  // print as one digit.
  u8 digits[20];
  int n = 0;
  do { digits[n++] = (u8)('0' + value % 10); value /= 10; } while (value);
  u8 text[20];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  return emit(text, (u32)n);
}

struct Reader { const u8* at; const u8* end; int ok; };
// Seven bits per byte, lowest group first, the high bit meaning that more follow: 0x92 0x01 gives
// 18 + (1 << 7) = 146. Running out of input, or a last permitted byte that still announces more,
// clears ok, which no reader sets again.
static u64 read_leb(struct Reader* r, int max_bytes) {
  u64 value = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (r->at >= r->end) { r->ok = 0; return 0; }
    u8 byte = *r->at++;
    value |= (u64)(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) return value;
  }
  r->ok = 0;
  return 0;
}
// The text is a pointer into the response, without a terminating zero. The length is compared with
// the bytes left before at moves, so at cannot pass end.
static const u8* read_text(struct Reader* r, u32* length) {
  *length = (u32)read_leb(r, 5);
  if (!r->ok || (u32)(r->end - r->at) < *length) { r->ok = 0; return 0; }
  const u8* text = r->at;
  r->at += *length;
  return text;
}
static u8 read_byte(struct Reader* r) {
  if (r->at >= r->end) { r->ok = 0; return 0; }
  return *r->at++;
}

struct Element { const u8* handle; u32 handle_length; const u8* name; u32 name_length; u32 metaclass; };

// One list query; the elements point into the returned response buffer.
static const char* failure = 0;
// Null means failure, with the reason in failure; an empty list is a non-null pointer with a count
// of 0.
static struct Element* query_elements(int operation, const u8* request, u32 request_length, u32* count) {
  u32 capacity = 4096;
  for (;;) {
    u8* response = allocate(capacity);
    if (!response) { failure = "out of memory"; return 0; }
    i64 written = velmar_query(operation, request, (int)request_length, response, (int)capacity);
    // A negative result is the needed capacity negated: -9000 makes the next round ask again with
    // 9000 bytes.
    if (written < 0) { capacity = (u32)(-written); continue; }
    struct Reader r = {response, response + written, 1};
    u64 tag = read_leb(&r, 5);
    if (!r.ok || tag != 0) { failure = "query failed"; return 0; }
    *count = (u32)read_leb(&r, 5);
    struct Element* elements = allocate(*count * sizeof(struct Element) + 1);
    for (u32 i = 0; r.ok && i < *count; ++i) {
      u32 length;
      elements[i].handle = read_text(&r, &elements[i].handle_length);
      read_text(&r, &length);                        // identity
      elements[i].metaclass = (u32)read_leb(&r, 5);  // metaclass variant
      // This variant carries one more text, which must be read past or the later fields would be
      // decoded from the wrong place.
      if (elements[i].metaclass == 146) read_text(&r, &length);
      if (read_byte(&r)) read_text(&r, &length);     // optional name
      elements[i].name = read_text(&r, &elements[i].name_length);  // qualified name
      u8 flag = read_byte(&r);
      if (flag > 1) r.ok = 0;
    }
    if (!r.ok) { failure = "response does not decode"; return 0; }
    if (r.at != r.end) { failure = "response has trailing bytes"; return 0; }
    return elements;
  }
}

// Depth first, with an element's line before those of its children; the expected text in the test
// depends on this order.
static int walk(struct Element* elements, u32 count, u32 depth) {
  for (u32 i = 0; i < count; ++i) {
    if (!emit_number(depth) || !emit((const u8*)" ", 1) || !emit_number(elements[i].metaclass) ||
        !emit((const u8*)" ", 1) || !emit(elements[i].name, elements[i].name_length) || !emit((const u8*)"\n", 1)) {
      return 0;
    }
    // The request: the handle as a text.
    u8* request = allocate(elements[i].handle_length + 5);
    u32 length = 0, value = elements[i].handle_length;
    // Writes the length in the form read_leb reads: 300 becomes 0xAC 0x02. A u32 takes at most
    // five such bytes, hence the 5 added to the request's size.
    while (value >= 0x80) { request[length++] = (u8)(value | 0x80); value >>= 7; }
    request[length++] = (u8)value;
    for (u32 j = 0; j < elements[i].handle_length; ++j) request[length++] = elements[i].handle[j];
    u32 children_count = 0;
    struct Element* children = query_elements(3, request, length, &children_count);
    if (!children) return 0;
    if (!walk(children, children_count, depth + 1)) return 0;
  }
  return 1;
}

static u8 result[64];
// The result is variant 1, the text's length and the text. The return value packs the address into
// the low 32 bits and the byte count into the high 32, as for files.
static u64 finish_error(const char* text) {
  u32 length = 0;
  while (text[length]) ++length;
  u8* bytes = allocate(length + 6);
  bytes[0] = 1;
  u32 n = 1, value = length;
  while (value >= 0x80) { bytes[n++] = (u8)(value | 0x80); value >>= 7; }
  bytes[n++] = (u8)value;
  for (u32 i = 0; i < length; ++i) bytes[n++] = (u8)text[i];
  return (u64)(u32)bytes | ((u64)n << 32);
}

__attribute__((export_name("velmar_generate"))) u64 velmar_generate(u8* arguments, int length) {
  (void)arguments;
  (void)length;
  u32 count = 0;
  struct Element* roots = query_elements(1, 0, 0, &count);
  // Only query_elements sets failure, so a walk that stops because emit got no memory leaves it
  // null.
  if (!roots || !walk(roots, count, 0)) return finish_error(failure ? failure : "out of memory");
  // Files: variant 0, one file "tree.txt" with the collected bytes.
  u8* header = result;
  u32 n = 0;
  header[n++] = 0;
  header[n++] = 1;
  header[n++] = 8;
  const char* path = "tree.txt";
  for (int i = 0; i < 8; ++i) header[n++] = (u8)path[i];
  // The length takes at most five bytes, so the header needs at most 3 + 8 + 5 = 16 of the 64
  // bytes in result.
  u32 value = out_length;
  while (value >= 0x80) { header[n++] = (u8)(value | 0x80); value >>= 7; }
  header[n++] = (u8)value;
  u8* whole = allocate(n + out_length);
  if (!whole) return finish_error("out of memory");
  for (u32 i = 0; i < n; ++i) whole[i] = header[i];
  for (u32 i = 0; i < out_length; ++i) whole[n + i] = out[i];
  return (u64)(u32)whole | ((u64)(n + out_length) << 32);
}
