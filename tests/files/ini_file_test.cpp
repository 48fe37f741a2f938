#include "files/ini_file.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "files/replace_file.h"

namespace {

// "[name]key=value|key=value|" for each section, in stored order.
std::string Dump(const IniFile& doc) {
    std::string out;
    for (int32_t s = 0; s < doc.sections.count; ++s) {
        out.append("[").append(doc.sections[s].name.CStr()).append("]");
        for (int32_t e = 0; e < doc.sections[s].entries.count; ++e) {
            const IniKey& k = doc.sections[s].entries[e];
            out.append(k.key.CStr()).append("=").append(k.value.CStr()).append("|");
        }
    }
    return out;
}

class IniFileTest : public TempDirTest {
protected:
    static void Set(const char* s, const char* k, const char* v) {
        CmdIniSet(DynString(s), DynString(k), DynString(v));
    }
    static std::string Get(const char* s, const char* k) {
        return CmdIniGet(DynString(s), DynString(k)).CStr();
    }
};

TEST_F(IniFileTest, LoadParsesSectionsAndEntries) {
    struct Case {
        const char* what;
        std::string text;
        std::string dump;
    };
    const Case cases[] = {
        {"blanks around '=' and a trailing tab", "[Main]\nWidth = 320\nName=  Big Tree \t\n",
         "[Main]Width=320|Name=Big Tree |"},
        {"lines without '=' or value are skipped; '=5' has an empty key",
         "Key Value\nKey =\n=5\n", "[]=5|"},
        {"header blanks and an empty header", "[ Main ]\na=1\n[]\nb=2\n", "[Main]a=1|[Main]b=2|"},
        {"a header without entries gives no section", "[Alpha]\nx=1\n[Beta]\n[Gamma]\ny=2\n",
         "[Alpha]x=1|[Gamma]y=2|"},
        {"comments, blank lines, CR LF and indentation", "; note\n \t\n  [S]\r\n\tk=v\r\n",
         "[S]k=v|"},
        {"repeated keys are kept", "k=v\nk=w", "[]k=v|k=w|"},
    };
    for (const Case& c : cases) {
        WriteFile("doc.ini", c.text);
        IniFile doc;
        DynString name("doc.ini");
        doc.Load(name);
        EXPECT_EQ(Dump(doc), c.dump) << c.what;
        EXPECT_STREQ(doc.fileName.CStr(), "doc.ini");
        EXPECT_EQ(doc.dirty, 0);
    }
}

TEST_F(IniFileTest, LoadedTextsTakeExactlyTheirLength) {
    WriteFile("doc.ini", "[Main]\nWidth = 320\n");
    IniFile doc;
    DynString name("doc.ini");
    doc.Load(name);
    ASSERT_EQ(doc.sections.count, 1);
    const IniSection& main = doc.sections[0];
    ASSERT_EQ(main.entries.count, 1);
    EXPECT_EQ(main.name.capacity, 5u);
    EXPECT_EQ(main.entries[0].key.capacity, 6u);
    EXPECT_EQ(main.entries[0].value.capacity, 4u);
}

// The loading rules written out plainly, one line at a time, as the
// reference the loader must agree with: the Dump of what it loads.
std::string ReferenceDump(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string out, current, pending;
    const auto flush = [&] {
        if (!pending.empty()) out.append("[").append(current).append("]").append(pending);
        pending.clear();
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        std::string line = text.substr(start, stop - start);
        start = stop + 1;
        size_t p = 0;
        while (p < line.size() && blank(line[p])) ++p;
        if (p == line.size() || line[p] == ';') continue;
        if (line[p] == '[') {
            flush();
            ++p;
            while (p < line.size() && blank(line[p])) ++p;
            size_t end = p;
            while (end < line.size() && !blank(line[end]) && line[end] != '=') ++end;
            if (end > p && line[end - 1] == ']') --end;
            if (end > p) current = line.substr(p, end - p);
            continue;
        }
        size_t keyEnd = p;
        while (keyEnd < line.size() && !blank(line[keyEnd]) && line[keyEnd] != '=') ++keyEnd;
        size_t eq = keyEnd;
        while (eq < line.size() && blank(line[eq])) ++eq;
        if (eq == line.size() || line[eq] != '=') continue;
        size_t value = eq + 1;
        while (value < line.size() && blank(line[value])) ++value;
        if (value == line.size()) continue;
        size_t valueEnd = line.size();
        while (valueEnd > value && static_cast<uint8_t>(line[valueEnd - 1]) < 32) --valueEnd;
        pending += line.substr(p, keyEnd - p) + "=" + line.substr(value, valueEnd - value) + "|";
    }
    flush();
    return out;
}

// Random documents of headers, entries and junk built from the bytes the
// rules care about load as the rules say.
TEST_F(IniFileTest, LoadAgreesWithTheRulesOnRandomDocuments) {
    std::mt19937 random(34);
    const std::string alphabet = "aB7 \t\r=[];\x01\xE9";
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const auto junk = [&](size_t most) {
        std::string t;
        for (size_t n = pick(most + 1); n > 0; --n) t += alphabet[pick(alphabet.size())];
        return t;
    };
    for (int document = 0; document < 300; ++document) {
        std::string text;
        for (size_t lines = pick(40); lines > 0; --lines) {
            switch (pick(4)) {
                case 0: text += junk(2) + "[" + junk(6) + "]" + junk(2); break;
                case 1: text += junk(2) + junk(5) + junk(1) + "=" + junk(8); break;
                case 2: text += junk(30); break;
                default: text.append("k").append(std::to_string(pick(5))).append("=v"); break;
            }
            if (lines > 1 || pick(2) == 0) text += pick(2) == 0 ? "\n" : "\r\n";
        }
        WriteFile("random.ini", text);
        IniFile doc;
        DynString name("random.ini");
        doc.Load(name);
        ASSERT_EQ(Dump(doc), ReferenceDump(text)) << "document " << document;

        // The halves Load and Save are made of, on open files.
        IniFile parsed;
        std::FILE* in = std::fopen("random.ini", "rb");
        ASSERT_NE(in, nullptr);
        parsed.ParseLines(in);
        std::fclose(in);
        ASSERT_EQ(Dump(parsed), Dump(doc)) << "document " << document;
        doc.dirty = 1;
        ASSERT_TRUE(doc.Save());
        std::FILE* out = std::fopen("written.ini", "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(doc.WriteTo(out));
        std::fclose(out);
        ASSERT_EQ(filestest::ReadFile("written.ini"), filestest::ReadFile("random.ini")) << "document " << document;
    }
}

// Loading takes time in step with the size of the file: tens of thousands of
// entries or sections load in a fraction of a second, even in the sanitizer
// build (growing by fixed steps and copying every string made it take
// seconds). The benchmark has the figures.
// Loading time grows with the document, not with its square: four times the
// entries or sections take about four times the processor time (a quadratic
// load would take sixteen). A ratio, so a slow machine or an emulator does
// not decide the outcome; the best of three runs damps scheduling noise.
TEST_F(IniFileTest, LargeDocumentsLoadInLinearTime) {
    constexpr int32_t kSmall = 10000;
    struct Shape {
        const char* what;
        bool manySections;
    };
    const auto loadSeconds = [this](const Shape& shape, int32_t count) {
        const int32_t sections = shape.manySections ? count : 1;
        const int32_t entriesPerSection = shape.manySections ? 1 : count;
        std::string text;
        for (int32_t s = 0; s < sections; ++s) {
            text += "[Section" + std::to_string(s) + "]\r\n";
            for (int32_t e = 0; e < entriesPerSection; ++e) text += "Key" + std::to_string(e) + "=v\r\n";
        }
        WriteFile("large.ini", text);
        double best = 1e30;
        for (int run = 0; run < 3; ++run) {
            timespec before{}, after{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
            IniFile doc;
            DynString name("large.ini");
            doc.Load(name);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
            best = std::min(best, static_cast<double>(after.tv_sec - before.tv_sec) +
                                      static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9);
            EXPECT_EQ(doc.sections.count, sections) << shape.what;
            const IniSection& last = doc.sections[sections - 1];
            EXPECT_STREQ(last.name.CStr(), ("Section" + std::to_string(sections - 1)).c_str()) << shape.what;
            EXPECT_EQ(last.entries.count, entriesPerSection) << shape.what;
            EXPECT_STREQ(last.entries[entriesPerSection - 1].key.CStr(),
                         ("Key" + std::to_string(entriesPerSection - 1)).c_str());
        }
        return best;
    };
    for (const Shape& shape : {Shape{"entries", false}, Shape{"sections", true}}) {
        const double small = loadSeconds(shape, kSmall);
        const double large = loadSeconds(shape, 4 * kSmall);
        EXPECT_LT(large, 8.0 * small + 0.005) << shape.what << ": " << small << " s, then " << large << " s";
    }
}

TEST_F(IniFileTest, GetIgnoresCaseAndReportsMissingData) {
    EXPECT_EQ(Get("Main", "Width"), "NO_DATA");  // empty document
    WriteFile("game.ini", "[Main]\nWidth=320\n[main]\nWidth=640\nDepth=16\n");
    CmdIniOpen(DynString("game.ini"));
    EXPECT_EQ(Get("main", "WIDTH"), "320");
    EXPECT_EQ(Get("MAIN", "Depth"), "NO_DATA");  // only the first matching section counts
    EXPECT_EQ(Get("Other", "Width"), "NO_DATA");
    EXPECT_EQ(Get("Main", "Height"), "NO_DATA");
}

TEST_F(IniFileTest, SaveWritesSectionsInOrderWithCrLf) {
    WriteFile("w.ini", "[Alpha]\nx=1\n[Beta]\n[Gamma]\ny=2\n");
    IniFile doc;
    DynString name("w.ini");
    doc.Load(name);
    EXPECT_TRUE(doc.Save());  // clean: nothing written
    EXPECT_EQ(ReadFile("w.ini"), "[Alpha]\nx=1\n[Beta]\n[Gamma]\ny=2\n");
    doc.dirty = 1;
    EXPECT_TRUE(doc.Save());
    EXPECT_EQ(ReadFile("w.ini"), "[Alpha]\r\nx=1\r\n[Gamma]\r\ny=2\r\n");
    // The flag stays set, so a later save writes again.
    WriteFile("w.ini", "changed");
    EXPECT_TRUE(doc.Save());
    EXPECT_EQ(ReadFile("w.ini"), "[Alpha]\r\nx=1\r\n[Gamma]\r\ny=2\r\n");
}

TEST_F(IniFileTest, SetChangesTheDocumentAndOpenWritesItBack) {
    WriteFile("Config.INI", "[A]\nk=1\n[B]\nx=1\ny=2\nz=3\n[C]\nc=1\n");
    CmdIniOpen(DynString("config.ini"));  // found in another letter case
    Set("a", "", "");         // the last section moves into A's slot
    Set("Missing", "", "");   // nothing to remove
    Set("b", "X", "10");      // replaced, key spelling kept
    Set("B", "x2", "");       // new entry, stored with its empty value
    Set("B", "y", "");        // removed: the last entry takes its slot
    Set("New", "n", "5");     // new section at the end
    EXPECT_EQ(gIniFile.dirty, 1);
    EXPECT_EQ(Dump(gIniFile), "[C]c=1|[B]x=10|x2=|z=3|[New]n=5|");

    WriteFile("other.ini", "");
    CmdIniOpen(DynString("other.ini"));
    EXPECT_EQ(ReadFile("Config.INI"), "[C]\r\nc=1\r\n[B]\r\nx=10\r\nx2=\r\nz=3\r\n[New]\r\nn=5\r\n");
    EXPECT_FALSE(Exists("config.ini"));

    CmdIniOpen(DynString("config.ini"));
    EXPECT_EQ(Dump(gIniFile), "[C]c=1|[B]x=10|z=3|[New]n=5|");  // empty values do not load
}

TEST_F(IniFileTest, AMissingFileLoadsEmptyAndIsCreatedBySave) {
    CmdIniOpen(DynString("fresh.ini"));
    EXPECT_EQ(gIniFile.sections.count, 0);
    Set("S", "k", "v");
    SaveIniAtExit();
    EXPECT_EQ(ReadFile("fresh.ini"), "[S]\r\nk=v\r\n");
    // The document is gone and clean: running the handler again at exit
    // must not write an empty file over the saved one.
    SaveIniAtExit();
    EXPECT_EQ(ReadFile("fresh.ini"), "[S]\r\nk=v\r\n");
}

TEST_F(IniFileTest, AFailedWriteKeepsTheOldFile) {
    WriteFile("keep.ini", "old");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReplaceFileContents("keep.ini", [](std::FILE* f) {
        std::fputs("half", f);
        return false;
    }));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("can't write to file: keep.ini"),
              std::string::npos);
    EXPECT_EQ(ReadFile("keep.ini"), "old");

    // A target that cannot be replaced (a directory) is left alone too.
    std::filesystem::create_directories("dir.ini/inside");
    IniFile doc;
    doc.fileName = DynString("dir.ini");
    doc.dirty = 1;
    EXPECT_FALSE(doc.Save());
    EXPECT_TRUE(std::filesystem::is_directory("dir.ini/inside"));

    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) entries += e.exists() ? 1 : 0;
    EXPECT_EQ(entries, 2);  // keep.ini and dir.ini: no fresh files left behind
}

TEST_F(IniFileTest, FilesWithTheLongestNamesAreReplacedToo) {
    // The fresh file must not need a longer name than the target has room for.
    const std::string name = std::string(251, 'n') + ".ini";  // 255 bytes, the most a name may have
    for (const char* old : {"", "old"}) {
        if (old[0] != '\0') WriteFile(name, old);
        EXPECT_TRUE(ReplaceFileContents(name.c_str(), [](std::FILE* f) { return std::fputs("new", f) >= 0; }));
        EXPECT_EQ(ReadFile(name), "new");
    }
}

}  // namespace
