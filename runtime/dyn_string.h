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
    explicit DynString(const char* text) { ConstructFromCString(text); }
    explicit DynString(int32_t value) { ConstructFromInt(value); }
    explicit DynString(float value) { ConstructFromFloat(value); }
    explicit DynString(double value) { ConstructFromDouble(value); }
    ~DynString() { Destroy(); }
    DynString& operator=(const DynString& other) { return Assign(other); }

    // Construction and destruction. The constructors above call these.
    void ConstructEmpty();
    void ConstructCopy(const DynString& other);
    void ConstructFromCString(const char* text);
    void ConstructFromInt(int32_t value);
    void ConstructFromFloat(float value);
    void ConstructFromDouble(double value);
    void ConstructHex(const uint8_t* bytes, int32_t count);
    void Destroy();

    // Storage.
    void Reserve(uint32_t n);
    // A block of at least n + 1 writable bytes; call RecountLength after
    // writing a NUL-terminated text into it.
    char* GetWriteBuffer(uint32_t n);
    void RecountLength();
    void TruncateAt(int32_t pos);

    // Assignment and appending. A source that lies inside this string's own
    // text is read before the old block is given back.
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

    // Reading.
    const char* CStr() const;
    int32_t Length() const { return static_cast<int32_t>(length); }
    double LengthAsNumber() const { return static_cast<double>(length); }
    double ToNumber() const;
    double Equals(const DynString& other) const;

    // Byte access and small utilities.
    int32_t CharAt(int32_t index) const;
    DynString& SetCharAt(int32_t index, uint8_t value);
    void TrimTrailingControl();
    void BackslashesToSlashes();
    int32_t RemoveFile() const;

    // Raw fields, in this order; read by tests and by code that fills the
    // write buffer.
    char* data;
    uint32_t capacity;
    uint32_t length;

private:
    bool OwnsPointer(const char* p) const;
};
