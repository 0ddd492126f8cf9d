#include "optimizer/context_menu.h"

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace orvik::optimizer {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using platform::RegView;
using testing::TestMachine;

constexpr const char* kSevenZip = "{23170F69-40C1-278A-1000-000100020000}";

TEST(Clsid, WellFormedIsBracesAroundHexGroupsOfEightFourFourFourTwelve) {
    EXPECT_TRUE(is_well_formed_clsid(kSevenZip));
    EXPECT_TRUE(is_well_formed_clsid("{e2bf9676-5f8f-435c-97eb-11607a5bedf7}"));
    for (const char* bad : {"{23170F69-40C1-278A-1000-00010002000}", "{23170F69-40C1-278A-1000-0001000200000}",
                            "{G3170F69-40C1-278A-1000-000100020000}", "23170F69-40C1-278A-1000-000100020000",
                            "(23170F69-40C1-278A-1000-000100020000)", "", "{23170F6940C1-278A-1000-000100020000-}",
                            "{------------------------------------}", "{23170F69-40C1-278A-1000-00010002000-}",
                            "{23170F69040C10278A01000-000100020000}", "{23170F69-40C1-278A-1000-00010002000G}"})
        EXPECT_FALSE(is_well_formed_clsid(bad)) << bad;
}

TEST(MenuId, AcceptsVerbsOfTheSevenRootsAndWellFormedHandlers) {
    auto verb = parse_menu_id("verb::Directory\\Background\\shell\\cmd");
    ASSERT_TRUE(verb);
    EXPECT_FALSE(verb->handler);
    EXPECT_EQ(verb->key_or_clsid, "Directory\\Background\\shell\\cmd");
    EXPECT_TRUE(parse_menu_id("verb::*\\shell\\a::b"));
    auto handler = parse_menu_id(std::string("handler::") + kSevenZip);
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler->handler);
    EXPECT_EQ(handler->key_or_clsid, kSevenZip);
    for (const char* bad : {"verb::directory\\shell\\x", "verb::Directory\\shell\\", "verb::Directory\\shell\\a\\b",
                            "verb::Desktop\\shell\\x", "Verb::Drive\\shell\\x", "verb::Drive\\shellx",
                            "handler::{23170F69-40C1-278A-1000-000100020000}0", "handler::{23170F69-40C1-278A-1000-00010002000}",
                            "handler::{G3170F69-40C1-278A-1000-000100020000}", "HANDLER::{23170F69-40C1-278A-1000-000100020000}",
                            "", "verb::"})
        EXPECT_FALSE(parse_menu_id(bad)) << bad;
}

TEST(VerbLabel, DropsAmpersandsAndTrims) {
    EXPECT_EQ(clean_verb_label("Open w&ith Code "), "Open with Code");
    EXPECT_EQ(clean_verb_label("Save && Run"), "Save  Run");
    EXPECT_EQ(clean_verb_label("\u00a0 "), "");
    EXPECT_TRUE(is_builtin_verb("OPEN"));
    EXPECT_TRUE(is_builtin_verb("PinToHome"));
    EXPECT_FALSE(is_builtin_verb("OpenWith"));
}

class Menu : public ::testing::Test {
protected:
    void verb(const std::string& key, std::optional<std::string> command, const std::vector<RegValue>& values = {}) {
        m.add_reg_key(RegRoot::ClassesRoot, key);
        if (command) m.set_reg(RegRoot::ClassesRoot, key + "\\command", RegValue::string("", *command));
        for (const auto& value : values) m.set_reg(RegRoot::ClassesRoot, key, value);
    }
    void handler(const std::string& root, const std::string& name, std::optional<std::string> clsid) {
        std::string key = root + "\\shellex\\ContextMenuHandlers\\" + name;
        m.add_reg_key(RegRoot::ClassesRoot, key);
        if (clsid) m.set_reg(RegRoot::ClassesRoot, key, RegValue::string("", *clsid));
    }
    std::vector<std::string> ids(const std::vector<ContextMenuItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.id);
        return out;
    }
    const ContextMenuItem& item(const std::vector<ContextMenuItem>& items, std::string_view id) {
        for (const auto& row : items)
            if (row.id == id) return row;
        static ContextMenuItem none;
        ADD_FAILURE() << "no row " << id;
        return none;
    }
    TestMachine m;
};

TEST_F(Menu, ListsVerbsThenHandlersRootByRoot) {
    verb("*\\shell\\Open", "x.exe");
    verb("*\\shell\\OpenWith", "openwith.exe \"%1\"");
    verb("*\\shell\\VSCode", "\"C:\\Code.exe\" \"%1\"", {RegValue::string("", "Open w&ith Code ")});
    verb("*\\shell\\NoCommand", std::nullopt, {RegValue::string("", "Nothing here")});
    verb("Drive\\shell\\format", std::nullopt, {RegValue::string("MUIVerb", "Format Tool"), RegValue::string("SubCommands", "")});
    verb("Folder\\shell\\Cascade", std::nullopt, {RegValue::string("MUIVerb", "")});
    m.add_reg_key(RegRoot::ClassesRoot, "Folder\\shell\\Cascade\\shell\\one");
    verb("Directory\\Background\\shell\\cmd", "cmd.exe /k pushd \"%V\"",
         {RegValue::string("MUIVerb", "@shell32.dll,-8506"), RegValue::string("LegacyDisable", "")});
    verb("Directory\\Background\\shell\\Gone", "%ProgramFiles%\\g.exe", {RegValue::string("MUIVerb", "@missing.dll,-1")});
    m.set_reg(RegRoot::ClassesRoot, "Directory\\Background\\shell\\Gone\\command",
              RegValue::string("", "%ProgramFiles%\\g.exe", RegType::ExpandSz));
    m.set_indirect_string("@shell32.dll,-8506", "Open in &Terminal");
    handler("*", kSevenZip, "{11111111-1111-1111-1111-111111111111}");
    handler("Directory", "7-Zip", kSevenZip);
    handler("Directory", "Again", "{23170f69-40c1-278a-1000-000100020000}");
    handler("Directory", "Sharing", " {e2bf9676-5f8f-435c-97eb-11607a5bedf7} ");
    handler("Drive", "{short}", kSevenZip);
    handler("Drive", "NoBraces", "e2bf9676-5f8f-435c-97eb-11607a5bedf7");
    handler("Folder", "{f3d06e7c-1e45-4a26-847e-f9fcdee59be0}", std::nullopt);
    m.set_reg(RegRoot::ClassesRoot, std::string("CLSID\\") + kSevenZip, RegValue::string("", " 7-Zip & more "));
    m.set_reg(RegRoot::LocalMachine, std::string(kBlockedKey), RegValue::dword_value(kSevenZip, 7));

    auto items = list_menu_items(m.platform());
    EXPECT_EQ(ids(items), (std::vector<std::string>{
                              "verb::*\\shell\\OpenWith", "verb::*\\shell\\VSCode",
                              std::string("handler::") + kSevenZip,
                              "handler::{e2bf9676-5f8f-435c-97eb-11607a5bedf7}",
                              "verb::Directory\\Background\\shell\\cmd", "verb::Directory\\Background\\shell\\Gone",
                              "verb::Drive\\shell\\format", "verb::Folder\\shell\\Cascade",
                              "handler::{f3d06e7c-1e45-4a26-847e-f9fcdee59be0}"}));
    EXPECT_EQ(item(items, "verb::*\\shell\\VSCode").name, "Open with Code");
    EXPECT_EQ(item(items, "verb::*\\shell\\OpenWith").name, "OpenWith");
    const auto& cmd = item(items, "verb::Directory\\Background\\shell\\cmd");
    EXPECT_EQ(cmd.name, "Open in Terminal");
    EXPECT_EQ(cmd.scope, "background");
    EXPECT_FALSE(cmd.enabled);
    const auto& gone = item(items, "verb::Directory\\Background\\shell\\Gone");
    EXPECT_EQ(gone.name, "Gone");
    EXPECT_EQ(gone.command, "%ProgramFiles%\\g.exe");
    EXPECT_EQ(item(items, "verb::Drive\\shell\\format").command, "");
    EXPECT_EQ(item(items, "verb::Folder\\shell\\Cascade").name, "Cascade");
    const auto& zip = item(items, std::string("handler::") + kSevenZip);
    EXPECT_EQ(zip.name, " 7-Zip & more ");
    EXPECT_EQ(zip.scope, "file");
    EXPECT_EQ(zip.command, kSevenZip);
    EXPECT_FALSE(zip.enabled);
    EXPECT_TRUE(zip.handler);
    const auto& sharing = item(items, "handler::{e2bf9676-5f8f-435c-97eb-11607a5bedf7}");
    EXPECT_EQ(sharing.name, "Sharing");
    EXPECT_EQ(sharing.scope, "folder");
    EXPECT_TRUE(sharing.enabled);
    EXPECT_EQ(item(items, "handler::{f3d06e7c-1e45-4a26-847e-f9fcdee59be0}").name,
              "{f3d06e7c-1e45-4a26-847e-f9fcdee59be0}");
    EXPECT_EQ(context_menu_item_json(zip).dump(),
              R"({"id":"handler::{23170F69-40C1-278A-1000-000100020000}","name":" 7-Zip & more ","scope":"file",)"
              R"("command":"{23170F69-40C1-278A-1000-000100020000}","enabled":false,"handler":true})");
}

TEST_F(Menu, HidesAndShowsVerbsWithLegacyDisable) {
    verb("Directory\\shell\\git", "git.exe");
    ASSERT_TRUE(menu_set(m.platform(), "verb::Directory\\shell\\git", false).ok());
    auto value = m.registry().value(RegRoot::ClassesRoot, "Directory\\shell\\git", "LegacyDisable", RegView::Native64);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->type, RegType::Sz);
    EXPECT_EQ(value->data, std::string(2, '\0'));
    ASSERT_TRUE(menu_set(m.platform(), "verb::Directory\\shell\\git", false).ok());
    ASSERT_TRUE(menu_set(m.platform(), "verb::Directory\\shell\\git", true).ok());
    ASSERT_TRUE(menu_set(m.platform(), "verb::Directory\\shell\\git", true).ok());
    EXPECT_FALSE(m.registry().value(RegRoot::ClassesRoot, "Directory\\shell\\git", "LegacyDisable", RegView::Native64).ok());

    auto missing = menu_set(m.platform(), "verb::Drive\\shell\\nothing", false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "The system cannot find the file specified. (os error 2)");
    EXPECT_FALSE(m.registry().key_exists(RegRoot::ClassesRoot, "Drive\\shell\\nothing", RegView::Native64));
    EXPECT_EQ(menu_set(m.platform(), "verb::Desktop\\shell\\git", false).error().text(), "bad id");
}

TEST_F(Menu, BlocksAndUnblocksHandlersByClsid) {
    handler("*", "7-Zip", kSevenZip);
    std::string id = std::string("handler::") + kSevenZip;
    ASSERT_TRUE(menu_set(m.platform(), id, false).ok());
    auto value = m.registry().value(RegRoot::LocalMachine, kBlockedKey, kSevenZip, RegView::Native64);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->type, RegType::Sz);
    EXPECT_EQ(value->data.size(), 28u);
    EXPECT_EQ(value->text(), "Orvik Cleaner");
    ASSERT_TRUE(menu_set(m.platform(), id, true).ok());
    EXPECT_FALSE(m.registry().value(RegRoot::LocalMachine, kBlockedKey, kSevenZip, RegView::Native64).ok());
    EXPECT_EQ(menu_set(m.platform(), id + "}", false).error().text(), "bad id");
}

TEST_F(Menu, ActsOnlyOnWhatTheListShows) {
    // Ids of the right form that the list never produces: nothing is written for any of them.
    verb("exefile\\shell\\runas", "\"%1\" %*");
    verb("*\\shell\\nocommand", std::nullopt);
    verb("Directory\\shell\\git", "git.exe");
    handler("*", "Dashes", "{------------------------------------}");
    m.set_reg(RegRoot::LocalMachine, kBlockedKey, RegValue::string("{00000000-0000-0000-0000-000000000000}", "x"));
    const char* ids[] = {"verb::exefile\\shell\\runas", "verb::exefile\\shell\\RunAs", "verb::*\\shell\\nocommand",
                         "verb::Directory\\shell\\GIT", "handler::{------------------------------------}",
                         "handler::{11111111-2222-3333-4444-555555555555}"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        auto result = menu_set(m.platform(), id, false);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), "bad id");
    }
    for (const char* key : {"exefile\\shell\\runas", "*\\shell\\nocommand"})
        EXPECT_FALSE(m.registry().value(RegRoot::ClassesRoot, key, "LegacyDisable", RegView::Native64).ok()) << key;
    auto blocked = m.registry().values(RegRoot::LocalMachine, kBlockedKey, RegView::Native64);
    ASSERT_TRUE(blocked.ok());
    EXPECT_EQ(blocked->size(), 1u);
    EXPECT_TRUE(menu_set(m.platform(), "verb::Directory\\shell\\git", false).ok());
}

}  // namespace
}  // namespace orvik::optimizer
