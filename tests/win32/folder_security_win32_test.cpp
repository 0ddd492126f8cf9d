// Whether a folder is left to administrators alone: its owner and DACL, and no link in its place.
#include "platform/win32/folder_security_win32.h"

#include <sddl.h>

#include <cstdio>
#include <vector>

#include "win32_test_util.h"

namespace orvik::platform::win32 {
namespace {

constexpr const char* kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

std::string with_trusted_installer(std::string sddl) {
    for (size_t at = sddl.find("TI"); at != std::string::npos; at = sddl.find("TI", at))
        sddl.replace(at, 2, kTrustedInstaller);
    return sddl;
}

TEST(FolderSecurityWin32, OnlyAdministrativeOwnersAndGrants) {
    struct Case {
        const char* sddl;
        bool admin_only;
    };
    const Case cases[] = {
        // Program Files as Windows makes it ("TI" stands for TrustedInstaller's SID here).
        {"O:TIG:TID:PAI(A;;FA;;;TI)(A;CIIO;GA;;;TI)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)"
         "(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)"
         "(A;OICIIO;GXGR;;;AC)",
         true},
        {"O:SYD:(A;;FA;;;SY)(A;;FRFX;;;WD)", true},
        {"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true},
        {"O:BAD:", true},  // an empty DACL lets nobody in
        {"O:S-1-5-21-1-2-3-512D:(A;OICI;FA;;;S-1-5-21-1-2-3-512)", true},  // a domain's Domain Admins
        // Owners other than the administrators' accounts: the owner may always change the DACL.
        {"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)", false},
        {"O:BUD:(A;;FA;;;BA)", false},
        // Grants that let others write, add, delete or change permissions.
        {"O:BAD:(A;;FA;;;BA)(A;;FA;;;WD)", false},
        {"O:BAD:(A;;0x1301bf;;;AU)", false},
        {"O:BAD:(A;;0x1301bf;;;IU)", false},
        {"O:BAD:(A;;FA;;;S-1-5-21-1-2-3-1001)", false},  // the user's own account, unelevated too
        {"O:BAD:(A;;FRFXWD;;;BU)", false},               // WRITE_DAC
        {"O:BAD:(A;;SD;;;BU)", false},                   // DELETE
        {"O:BAD:(A;;0x40;;;BU)", false},                 // FILE_DELETE_CHILD
        {"O:BAD:(A;;0x4;;;BU)", false},                  // FILE_ADD_SUBDIRECTORY
        {"O:BAD:(A;;GW;;;BU)", false},
        // Passed on to the files made in the folder only: the copy would be open to them.
        {"O:BAD:(A;OICIIO;FW;;;BU)", false},
        // The sign-in copy written without a descriptor of its own where the default owner is the
        // administrator's account ("Object creator"): Program Files' CREATOR OWNER entry gave
        // that account full control.
        {"O:S-1-5-21-1-2-3-1001D:AI(A;ID;FA;;;S-1-5-21-1-2-3-1001)(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sddl);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(with_trusted_installer(c.sddl)).c_str(),
                                                                         SDDL_REVISION_1, &descriptor, nullptr));
        EXPECT_EQ(admin_only_descriptor(descriptor), c.admin_only);
        LocalFree(descriptor);
    }
    // No DACL at all: everyone has every right.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    PSID admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &admins));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, admins, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_FALSE(admin_only_descriptor(&open));
    LocalFree(admins);
}

class FolderSecurityFiles : public testing::Win32TempDir {};

TEST_F(FolderSecurityFiles, ReadThroughTheFolderItself) {
    ASSERT_TRUE(fs.create_directory(path("folder")).ok());
    // Wine makes every file's descriptor from its Unix mode, owned by the user.
    auto own = fs.admin_only_folder(path("folder"));
    ASSERT_TRUE(own.ok()) << own.error().text();
    if (testing::running_under_wine()) {
        EXPECT_FALSE(*own);
    }
    // Wine implements no junctions; the simulated machine's tests cover a link there.
    if (!testing::running_under_wine()) {
        ASSERT_TRUE(fs.create_junction(path("link"), path("folder") + "\\").ok());
        auto link = fs.admin_only_folder(path("link"));
        ASSERT_TRUE(link.ok()) << link.error().text();
        EXPECT_FALSE(*link);
    }
    ASSERT_TRUE(fs.write_file(path("file"), "x", platform::Flush::No).ok());
    EXPECT_FALSE(fs.admin_only_folder(path("file")).value_or(true));
    auto missing = fs.admin_only_folder(path("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().is(ErrorCode::NotFound));
    if (!testing::running_under_wine()) {
        // Windows' own folder: TrustedInstaller's, open to users for reading only.
        auto system = fs.admin_only_folder("C:\\Windows\\System32");
        ASSERT_TRUE(system.ok());
        EXPECT_TRUE(*system);
    }
}

// "O:BA" names the owner alone: no DACL, not an empty one (which would let nobody in), and
// nothing protected, so the folder made takes what its parent passes on.
TEST(FolderSecurityWin32, FoldersAreMadeWithAdministratorsAsOwnerAndNothingElse) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdministratorsOwner, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    PSID owner = nullptr;
    BOOL defaulted = TRUE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    ASSERT_NE(owner, nullptr);
    PSID admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &admins));
    EXPECT_TRUE(EqualSid(owner, admins));
    EXPECT_FALSE(defaulted);
    LocalFree(admins);
    BOOL present = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    EXPECT_FALSE(present);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_EQ(control & (SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_SACL_PRESENT | SE_GROUP_DEFAULTED), 0);
    LocalFree(descriptor);
}

// The sign-in copy's descriptor: owned by Administrators whoever the token's default owner is,
// its DACL protected so that nothing the folder passes on (CREATOR OWNER's full control) is
// added; users may read and run it, and it passes the folder's rule.
TEST(FolderSecurityWin32, TheCopyIsWrittenForAdministratorsAloneWithNothingInherited) {
    auto descriptor = descriptor_of(kAdminOnlyFile);
    ASSERT_TRUE(descriptor.ok()) << descriptor.error().text();
    EXPECT_TRUE(admin_only_descriptor(descriptor->get()));
    PSID owner = nullptr;
    BOOL defaulted = TRUE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor->get(), &owner, &defaulted));
    PSID admins = nullptr, users = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &admins));
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-545", &users));
    EXPECT_TRUE(owner && EqualSid(owner, admins));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor->get(), &control, &revision));
    EXPECT_EQ(control & (SE_DACL_PRESENT | SE_DACL_PROTECTED), SE_DACL_PRESENT | SE_DACL_PROTECTED);
    BOOL present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted));
    ACCESS_MASK for_users = 0;
    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(dacl, &size, sizeof size, AclSizeInformation));
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, users))
            for_users |= allowed->Mask;
    }
    constexpr ACCESS_MASK kRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    EXPECT_EQ(for_users & kRun, kRun);
    LocalFree(admins);
    LocalFree(users);
}

// Written new, never over a file there (which would keep its own descriptor), with a token whose
// default owner is the user's own account ("Object creator") where the system lets the test set
// one; checked through the handle of the file where it lies. Wine keeps no descriptor and reports
// every file as the user's, so there the copy is not for administrators alone and no owner is
// seen taking effect: that Windows applies the descriptor given at creation is reasoned from its
// documentation.
TEST_F(FolderSecurityFiles, TheCopyIsWrittenNewAndCheckedThroughItsOwnHandle) {
    UniqueHandle token;
    {
        HANDLE raw = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, &raw));
        token.reset(raw);
    }
    std::vector<BYTE> before(256), user(256);
    DWORD got = 0;
    ASSERT_TRUE(GetTokenInformation(token.get(), TokenOwner, before.data(), static_cast<DWORD>(before.size()), &got));
    ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &got));
    TOKEN_OWNER as_user{reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid};
    bool user_owns = SetTokenInformation(token.get(), TokenOwner, &as_user, sizeof as_user) != FALSE;
    if (!user_owns) std::printf("the token's default owner could not be set here (error %lu)\n", GetLastError());

    Status written = fs.write_admin_file(path("copy"), "the program");
    Status loose = fs.write_file(path("loose"), "the program", platform::Flush::No);
    if (user_owns) SetTokenInformation(token.get(), TokenOwner, before.data(), static_cast<DWORD>(before.size()));
    ASSERT_TRUE(written.ok()) << written.error().text();
    ASSERT_TRUE(loose.ok()) << loose.error().text();
    EXPECT_EQ(fs.read_file(path("copy")).value_or(""), "the program");
    auto again = fs.write_admin_file(path("copy"), "another program");
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().is(ErrorCode::AlreadyExists)) << again.error().text();
    EXPECT_EQ(fs.read_file(path("copy")).value_or(""), "the program");

    auto copy = fs.open_regular_file(path("copy"));
    ASSERT_TRUE(copy.ok()) << copy.error().text();
    auto only_admins = (*copy)->admin_only();
    ASSERT_TRUE(only_admins.ok()) << only_admins.error().text();
    EXPECT_EQ(*only_admins, !testing::running_under_wine());
    if (user_owns) {
        // Owned by the user's own account, with the folder's entries: the user may change it.
        auto other = fs.open_regular_file(path("loose"));
        ASSERT_TRUE(other.ok());
        EXPECT_FALSE((*other)->admin_only().value_or(true));
    }
    // A folder is not a file for administrators alone, whatever its descriptor.
    UniqueHandle folder(CreateFileW(native_path(root).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(folder.valid());
    EXPECT_FALSE(admin_only_file(folder.get()).value_or(true));
}

// The folder is made new, never taken over, and its answer is the one a check of the folder by
// its path gives; one that fails is deleted through the handle it was made with. Wine accepts
// the owner but reports every file as owned by the user, so the folder made there is not for
// administrators alone, and goes.
TEST_F(FolderSecurityFiles, MadeNewAndCheckedThroughItsOwnHandle) {
    auto made = fs.create_admin_folder(path("made"));
    ASSERT_TRUE(made.ok()) << made.error().text();
    if (testing::running_under_wine()) {
        EXPECT_FALSE(*made);
    }
    EXPECT_EQ(platform::is_directory(fs, path("made")), *made);
    if (*made) {
        auto by_path = fs.admin_only_folder(path("made"));
        ASSERT_TRUE(by_path.ok());
        EXPECT_TRUE(*by_path);
    } else {
        ASSERT_TRUE(fs.create_directory(path("made")).ok());
    }
    auto again = fs.create_admin_folder(path("made"));
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(again.error().is(ErrorCode::AlreadyExists)) << again.error().text();
    EXPECT_TRUE(platform::is_directory(fs, path("made")));  // not ours: left as it was
    ASSERT_TRUE(fs.write_file(path("file"), "x", platform::Flush::No).ok());
    EXPECT_FALSE(fs.create_admin_folder(path("file")).ok());
    auto no_parent = fs.create_admin_folder(path("missing\\made"));
    ASSERT_FALSE(no_parent.ok());
    EXPECT_TRUE(no_parent.error().is(ErrorCode::NotFound)) << no_parent.error().text();
}

}  // namespace
}  // namespace orvik::platform::win32
