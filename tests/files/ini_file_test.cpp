#include "files/ini_file.h"

#include <string>

#include "file_test_support.h"
#include "files/replace_file.h"

namespace {

// "[name]key=value|key=value|" for each section, in stored order.
std::string Dump(const IniFile& doc) {
    std::string out;
    for (int32_t s = 0; s < doc.sections.count; ++s) {
        out += "[" + std::string(doc.sections[s].name.CStr()) + "]";
        for (int32_t e = 0; e < doc.sections[s].entries.count; ++e) {
            const IniKey& k = doc.sections[s].entries[e];
            out += std::string(k.key.CStr()) + "=" + k.value.CStr() + "|";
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
