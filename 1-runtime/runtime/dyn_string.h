// The runtime's string value: a byte string with its length kept beside it,
// always NUL-terminated, deep-copied, growing in 512-byte steps.
//
// A string that has never stored text points at one shared read-only empty
// buffer, so declaring strings (alone or in arrays) costs no allocation.
// Storing any text, even an empty one, gives the string a block of its own.
#pragma once

#include <cstdint>

// Four zero bytes in read-only data; never written, never freed.
extern const char* const gEmptyStringData;

class DynString {
public:
    DynString() { ConstructEmpty(); }
    DynString(const DynString& other) { ConstructCopy(other); }
    // Takes over the other string's block; the other is left constructed
    // empty. Lets containers and returned temporaries skip a copy.
    DynString(DynString&& other) noexcept
        : data(other.data), capacity(other.capacity), length(other.length) {
        other.ConstructEmpty();
    }
    explicit DynString(const char* text) { ConstructFromCString(text); }
    explicit DynString(int32_t value) { ConstructFromInt(value); }
    explicit DynString(float value) { ConstructFromFloat(value); }
    explicit DynString(double value) { ConstructFromDouble(value); }
    ~DynString() { Destroy(); }
    DynString& operator=(const DynString& other) { return Assign(other); }
    // Gives this string's block back and takes over the other's, which is
    // left constructed empty; a string moved onto itself stays as it was.
    DynString& operator=(DynString&& other) noexcept;

    // Construction and destruction. The constructors above call these.
    void ConstructEmpty();
    void ConstructCopy(const DynString& other);
    void ConstructFromCString(const char* text);
    void ConstructFromInt(int32_t value);
    void ConstructFromFloat(float value);
    void ConstructFromDouble(double value);
    // count bytes as upper-case hexadecimal text, high half first; a count
    // below 0 counts as 0.
    void ConstructHex(const uint8_t* bytes, int32_t count);
    void Destroy();

    // Storage. Reserve makes room for n bytes of text plus the NUL: unless
    // the capacity already exceeds n, the block becomes (n & ~511) + 512
    // bytes, keeping the text up to its first NUL. A string on the shared
    // buffer always gets a block of its own, even for n = 0. A request whose
    // rounding does not fit in 32 bits throws std::bad_alloc.
    void Reserve(uint32_t n);
    // A block of at least n + 1 writable bytes; call RecountLength after
    // writing a NUL-terminated text into it.
    char* GetWriteBuffer(uint32_t n);
    // length := bytes before the first NUL, counting at most capacity.
    void RecountLength();
    // Cuts the text at pos; a pos outside the block does nothing but recount.
    void TruncateAt(int32_t pos);

    // Assignment and appending. A source that lies inside this string's own
    // text is read before the old block is given back. Number forms write
    // the number text (number_text.h); ints as plain decimal.
    // AssignCStringExact replaces the block by one of exactly strlen + 1
    // bytes; AppendCString appends at the first NUL, as strcat does.
    DynString& Assign(const DynString& other);
    DynString& AssignCString(const char* text);
    void AssignCStringExact(const char* text);
    DynString& AssignInt(int32_t value);
    DynString& AssignFloat(float value);
    DynString& AssignDouble(double value);
    DynString& Append(const DynString& other);
    DynString& AppendCString(const char* text);
    DynString& AppendInt(int32_t value);
    DynString& AppendFloat(float value);
    DynString& AppendDouble(double value);

    // Reading. CStr is never null: "" whenever length is 0. ToNumber is
    // strtod of the text (0.0 when it does not start with a number); Equals
    // gives 1.0 or 0.0 and compares bytes only when the lengths agree.
    const char* CStr() const;
    int32_t Length() const { return static_cast<int32_t>(length); }
    double LengthAsNumber() const { return static_cast<double>(length); }
    double ToNumber() const;
    double Equals(const DynString& other) const;

    // Byte access and small utilities (string_utils.h has the rest).
    // CharAt gives the byte at index as 0..255; 0 for an empty string and
    // for any index outside the text but the terminator's. SetCharAt stores
    // a byte inside the text (outside it, nothing happens); length stays.
    int32_t CharAt(int32_t index) const;
    DynString& SetCharAt(int32_t index, uint8_t value);
    // Drops trailing bytes 0..31 (not the blank), found from length.
    void TrimTrailingControl();
    void BackslashesToSlashes();
    // The system's remove of the named file: 0 when removed, -1 when not.
    int32_t RemoveFile() const;

    // Raw fields, in this order; read by tests and by code that fills the
    // write buffer.
    char* data;
    uint32_t capacity;
    uint32_t length;

private:
    bool OwnsPointer(const char* p) const;
};
