#include "winapp2/parser.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "winapp2/builtin_rules.h"
#include "winapp2/store.h"

namespace orvik::winapp2 {
namespace {

Rule named(std::string name) {
    Rule rule;
    rule.name = std::move(name);
    return rule;
}

FileKey filekey(std::string path, std::vector<std::string> masks) {
    FileKey key;
    key.path = std::move(path);
    key.masks = std::move(masks);
    return key;
}

TEST(Winapp2Parser, FragmentsGiveTheirRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Rule> expected;
    };
    std::vector<Case> cases;

    cases.push_back({"only comments and keys before a section", "; hello\n\nDetect=HKCU\\X\n  ;[Not]\n", {}});

    {
        std::vector<Rule> rules = {named("Foo"), named("Foo"), named("Foo"), named("Foo *"), named(""),
                                   named(".NET Framework")};
        cases.push_back({"section names", "[Foo *]\n[Foo * *]\n[ Foo ]\n[Foo * ]\n[]\n[Foo\n[.NET Framework *]\n",
                         rules});
    }
    {
        Rule r = named("A");
        r.detect = {"HKCU\\A", "HKCU\\B"};
        cases.push_back({"key names", "[A]\nDetect1=HKCU\\A\nDETECT2 = HKCU\\B\nDetect1x=HKCU\\C\nDetect 1=HKCU\\D\n", {r}});
    }
    {
        Rule r = named("A");
        FileKey recursive = filekey("C:\\X", {"*.log", "*.tmp"});
        recursive.recurse = true;
        recursive.prune = true;
        FileKey aged = filekey("C:\\Y", {"*"});
        aged.older = kOlder24;
        FileKey spaced = filekey("%Temp% ", {"*.tmp"});
        r.filekeys = {filekey("%Temp%", {"*"}), recursive, filekey("%Temp%", {}), filekey("C:\\Z", {"*"}), aged,
                      spaced, filekey("C:\\W", {})};
        cases.push_back({"filekeys",
                         "[A]\nFileKey1=%Temp%\nFileKey2=C:\\X|*.log; *.tmp ;|recurse| prune\nFileKey3=%Temp%|\n"
                         "FileKey4=C:\\Z|*|OLDER48\nFileKey5=C:\\Y|*|older24\nFileKey6=%Temp% |*.tmp\n"
                         "FileKey7=C:\\W| ; ;|RECURSEX\n",
                         {r}});
    }
    {
        Rule r = named("A");
        ExcludeKey file{ExcludeKey::Kind::File, "C:\\X\\", "a.log", std::nullopt, ""};
        ExcludeKey path{ExcludeKey::Kind::Path, "C:\\X\\", "", std::nullopt, ""};
        ExcludeKey path_empty_mask{ExcludeKey::Kind::Path, "C:\\X\\", "", std::string(), ""};
        ExcludeKey reg{ExcludeKey::Kind::Reg, "", "", std::nullopt, "HKCU\\Software\\X"};
        r.excludekeys = {file, path, path_empty_mask, reg};
        cases.push_back({"excludekeys",
                         "[A]\nExcludeKey1=file|C:\\X\\|a.log\nExcludeKey2=PATH|C:\\X\\\nExcludeKey3=FILE|C:\\X\\\n"
                         "ExcludeKey4=PATH|C:\\X\\|\nExcludeKey5= REG|HKCU\\Software\\X\nExcludeKey6=REG |HKCU\\Y\n"
                         "ExcludeKey7=|C:\\X\nExcludeKey8=DIR|C:\\X\nExcludeKey9=REG\n",
                         {r}});
    }
    {
        Rule a = named("A"), b = named("B"), c = named("C"), d = named("D"), e = named("E");
        a.langsecref = 3025;
        e.langsecref = 4294967295u;
        cases.push_back({"langsecref",
                         "[A]\nLangSecRef=+3025\n[B]\nLangSecRef=-1\n[C]\nLangSecRef=30 25\n[D]\nLangSecRef=4294967296\n"
                         "[E]\nLangSecRef=4294967295\n",
                         {a, b, c, d, e}});
        Rule f = named("F");
        cases.push_back({"a later bad langsecref clears it", "[F]\nLangSecRef=1\nLangSecRef=+\n", {f}});
    }
    {
        Rule a = named("A"), b = named("B"), c = named("C");
        a.default_true = true;
        c.default_false = true;
        c.warning = true;
        c.section = "Second";
        cases.push_back({"default, warning, section",
                         "[A]\nDefault=False\nDefault=True\n[B]\nDefault=True\nDefault=no\n"
                         "[C]\nSection=First\nWarning=\nDefault=FALSE\nSection=Second\n",
                         {a, b, c}});
    }
    {
        Rule r = named("A");
        r.regkeys = {"HKCU\\X|a=b", ""};
        r.specialdetect = {"det_chrome"};
        r.detectfile = {"%AppData%\\x"};
        cases.push_back({"values keep their '=' and empties",
                         "[A]\nRegKey1=HKCU\\X|a=b\nRegKey2=\nSpecialDetect=det_chrome\nDetectFile=%AppData%\\x\nNoEquals\n",
                         {r}});
    }
    {
        Rule r = named("A");
        r.detect = {"HKCU\\A"};
        cases.push_back({"unicode white space and stray bytes",
                         "\xEF\xBB\xBF[Lost]\nDetect=x\n\xE3\x80\x80[A]\xC2\xA0\nDetect\xE2\x80\x83=\xE2\x80\xA8HKCU\\A\r\n"
                         "\xFF\xFE=bad\nFileKey\x80=x\n",
                         {r}});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_winapp2(c.text), c.expected);
    }
}

TEST(Winapp2Parser, CrLfAndLfGiveTheSameRules) {
    std::string lf = "; c\n[A]\nDetect=HKCU\\A\nFileKey1=%Temp%|*.tmp|RECURSE\n\n[B *]\nRegKey1=HKLM\\B|v\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto rules = parse_winapp2(lf);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(parse_winapp2(crlf), rules);
}

std::string read_source_file(const char* relative) {
    std::ifstream in(std::string(ORVIK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(Winapp2Parser, CarriedFileIsEmbeddedWhole) {
    std::string file = read_source_file("rules/winapp2.ini");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(carried_rules_text(), file);

    // The header states the version and the number of entries; the parse agrees with it.
    EXPECT_EQ(carried_rule_count(), 4067u);
    auto store = parse_rules_file(carried_rules_text());
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store->version, "260730");
    EXPECT_EQ(store->rules.size(), 4067u);

    size_t detect = 0, detectfile = 0, filekeys = 0, regkeys = 0, excludes = 0;
    for (const auto& rule : store->rules) {
        detect += rule.detect.size();
        detectfile += rule.detectfile.size();
        filekeys += rule.filekeys.size();
        regkeys += rule.regkeys.size();
        excludes += rule.excludekeys.size();
    }
    EXPECT_EQ(detect, 1444u);
    EXPECT_EQ(detectfile, 3319u);
    EXPECT_EQ(filekeys, 14118u);
    EXPECT_EQ(regkeys, 3677u);
    EXPECT_EQ(excludes, 86u);
}

TEST(Winapp2BuiltinRules, TextsParseToTheirSections) {
    EXPECT_EQ(kPrivacyRulesText.size(), 808u);
    EXPECT_EQ(kJunkRulesText.size(), 1671u);
    const auto& privacy = builtin_privacy_rules();
    const auto& junk = builtin_junk_rules();
    std::vector<std::string> privacy_names, junk_names;
    for (const auto& r : privacy) privacy_names.push_back(r.name);
    for (const auto& r : junk) junk_names.push_back(r.name);
    EXPECT_EQ(privacy_names, (std::vector<std::string>{"win_recent_docs", "win_run_history", "win_typed_paths",
                                                       "win_search_history", "win_dialog_history"}));
    EXPECT_EQ(junk_names, (std::vector<std::string>{"sys_temp_user", "sys_temp_windows", "sys_update_cache",
                                                    "sys_delivery_cache", "sys_error_reports", "sys_memory_dumps",
                                                    "sys_thumbnail_cache", "sys_log_files", "sys_shader_cache",
                                                    "sys_store_cache", "sys_prefetch"}));
    EXPECT_EQ(&builtin_junk_rules(), &junk);  // parsed once

    const FileKey& temp = junk[0].filekeys.at(0);
    EXPECT_TRUE(temp.recurse && temp.prune && !temp.removeself);
    EXPECT_EQ(temp.older, kOlder24);
    EXPECT_EQ(junk[6].filekeys.at(0).masks, (std::vector<std::string>{"thumbcache_*.db", "iconcache_*.db"}));
    EXPECT_TRUE(junk.back().default_false);
    for (size_t i = 0; i + 1 < junk.size(); ++i) EXPECT_FALSE(junk[i].default_false) << junk[i].name;
    EXPECT_EQ(privacy[4].regkeys.size(), 2u);
}

}  // namespace
}  // namespace orvik::winapp2
