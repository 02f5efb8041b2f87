// TRegistry over its file: where the file lives, what it looks like, what is kept, and what a
// failed write leaves behind. The typed values, the same over either store, are tested in
// tst_registry_values.cpp.
#include "RegistryFixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The leading backslash makes OpenKey start at the root rather than below a key that is already
// open.
constexpr const char* kKeyPath = "\\SOFTWARE\\KIRVO\\Ombrix";
// Every saved file begins with these lines, with CRLF line ends. A key with no values ends with
// one more blank line, as the first test checks.
constexpr const char* kHeader = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n";

// Only an open that may create anything writes the file. A failed open without create leaves
// neither folder nor file behind.
TEST_F(Registry, FirstOpenCreatesTheFolderAndTheFile) {
    EXPECT_EQ(RegistryFilePath(), file_.string());
    TRegistry registry;
    // Opening without create finds no key, and it must not create the file as a side effect.
    EXPECT_FALSE(registry.OpenKey(kKeyPath, false));
    EXPECT_FALSE(fs::exists(file_));
    Open(registry);
    // A fresh file holds the header plus the blank line that closes the key's section.
    EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\r\n");
}

// The file lives under XDG_CONFIG_HOME only when that variable holds an absolute path; when it is
// unset or relative, the path falls back to $HOME/.config.
TEST_F(Registry, FileLivesUnderHomeWhenTheVariableIsUnsetOrRelative) {
    const std::string home = folder_.string();
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // With the variable unset, the path is built from HOME alone.
    EXPECT_EQ(RegistryFilePath(), home + "/.config/KIRVO/Ombrix.reg");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // A relative value is ignored just as an unset one. The variable is then pointed back at the
    // test folder, so the fixture's own paths hold again afterwards.
    EXPECT_EQ(RegistryFilePath(), home + "/.config/KIRVO/Ombrix.reg");
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
}

// Each typed write becomes one line of the key's section. Strings are quoted with their
// backslashes and quotes escaped. Integers and bools are dword with eight hex digits. Floats are
// the eight hex bytes of the double.
TEST_F(Registry, ValuesAreLinesOfTheFile) {
    {
        TRegistry registry;
        Open(registry);
        // The raw string holds both backslashes and quotes, so the escaping of each is checked.
        registry.WriteString("QuendalPath", R"(c:\dir "x"\quendal.exe)");
        // -1 is written as the 32-bit pattern dword:ffffffff, not with a minus sign.
        registry.WriteInteger("CDFileType", -1);
        registry.WriteBool("ListUSHC", false);
        registry.WriteFloat("CritcalLevel", 0.3281);
    }
    // The file is read after the inner scope ended. Without HoldWrites, each write has already
    // been saved.
    const std::string file = ReadFile(file_);
    EXPECT_TRUE(file.starts_with(kHeader)) << file;
    // Each backslash of the value appears doubled and each quote as \". For example, c:\dir
    // becomes c:\\dir.
    EXPECT_NE(file.find("\"QuendalPath\"=\"c:\\\\dir \\\"x\\\"\\\\quendal.exe\"\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("\"CDFileType\"=dword:ffffffff\r\n"), std::string::npos);
    EXPECT_NE(file.find("\"ListUSHC\"=dword:00000000\r\n"), std::string::npos);
    // 0.3281 as the little-endian bytes of the nearest double, 0x3FD4FF972474538F.
    EXPECT_NE(file.find("\"CritcalLevel\"=hex:8f,53,74,24,97,ff,d4,3f\r\n"), std::string::npos);

    // Lines written by hand, in the short forms an editor may leave, read back.
    WriteFile(file_, std::string(kHeader) + "\"Save\"=dword:2\r\n\"P\"=hex(2):25,41,25,00\r\n");
    // "dword:2" has fewer than eight digits. hex(2) is an expand string whose bytes end in a NUL.
    TRegistry registry;
    Open(registry);
    // "save" finds "Save": value names compare without regard to case.
    EXPECT_EQ(registry.ReadInteger("save"), 2);
    // The expand string comes back with its NUL dropped and %A% left unexpanded.
    EXPECT_EQ(registry.ReadString("P"), "%A%");
}

// A save rewrites the file as a whole, but only the values written change. Values of types the
// class never writes (hex(b), hex(7)), other keys and comment lines survive, and LF line ends come
// back as CRLF.
TEST_F(Registry, WritesKeepOtherKeysValuesAndComments) {
    const std::string other = "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
                              "; kept\r\n"
                              "\"x\"=hex(7):61,00,00\r\n";
    // The input uses bare LF line ends and has no CR anywhere.
    WriteFile(file_,
              "REGEDIT4\n\n" + std::string("[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\n") +
                  "\"Title\"=\"old\"\n\"Unknown\"=hex(b):01,00,00,00,00,00,00,00\n\n" + other);
    TRegistry registry;
    Open(registry);
    registry.WriteString("Title", "new");
    // A name not yet in the section is appended after the existing values, ahead of the blank line
    // that ends the section.
    registry.WriteInteger("Save", 2);
    // Title is replaced where it stood, and Unknown keeps its place and bytes. The other key
    // follows with its comment, and the file ends with a blank line.
    EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\"Title\"=\"new\"\r\n" +
                                   "\"Unknown\"=hex(b):01,00,00,00,00,00,00,00\r\n" +
                                   "\"Save\"=dword:00000002\r\n\r\n" + other + "\r\n");
}

// Sorted names of every entry in a folder, so a test can compare a folder's content with a fixed
// list whatever order the directory gives.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A hand-edited line that does not parse loses nothing else; the original is kept, a backup is
// never written over, and the user is told once.
TEST_F(Registry, DamagedFileKeepsEveryLineThatParsesAndItsOriginal) {
    // Drains any notice left from before, so the notice taken below belongs to this load alone.
    TakeRegistryStoreNotice();
    const std::string damaged = std::string(kHeader) + "\"Title\"=\"kept\"\r\n" +
                                "\"UndatedSeries\"=\"C:\\data\\u0.rwl\"\r\n" +
                                "\"Save\"=dword:00000002\r\n";
    WriteFile(file_, damaged);
    TRegistry registry;
    Open(registry);
    EXPECT_EQ(registry.ReadString("Title"), "kept");
    EXPECT_EQ(registry.ReadInteger("Save"), 2);
    // Only the line that does not parse is lost; the lines before and after it read normally.
    EXPECT_FALSE(registry.ValueExists("UndatedSeries"));
    const std::string bak = file_.string() + ".bak";
    // The backup holds the file byte for byte as it was found.
    EXPECT_EQ(ReadFile(bak), damaged);
    const std::string notice = TakeRegistryStoreNotice();
    EXPECT_NE(notice.find(file_.string() + " had 1 line that could not be read (the first, line 5"),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("The original is kept as " + bak), std::string::npos) << notice;
    // A second take returns nothing: each damage is reported once.
    EXPECT_EQ(TakeRegistryStoreNotice(), "");

    // The first save after the damage leaves out the unparsable line.
    registry.WriteString("Title", "new");
    EXPECT_EQ(ReadFile(file_),
              std::string(kHeader) + "\"Title\"=\"new\"\r\n" + "\"Save\"=dword:00000002\r\n\r\n");
    // Saving raises no new notice, since the damage was reported at load.
    EXPECT_EQ(TakeRegistryStoreNotice(), "");

    // Another damaged file later: a backup of its own, the first one untouched.
    const std::string second = std::string(kHeader) + "\"Title\"=\"two\"\r\nnonsense\r\n";
    // The file is changed under the open object, with a line that has no '=' at all.
    WriteFile(file_, second);
    // The same object sees the new content without reopening, so a read notices that the file
    // changed.
    EXPECT_EQ(registry.ReadString("Title"), "two");
    EXPECT_EQ(ReadFile(bak), damaged);
    // .bak already exists and is never overwritten, so this backup takes the next name, .bak.1.
    EXPECT_EQ(ReadFile(bak + ".1"), second);
    EXPECT_NE(TakeRegistryStoreNotice().find(bak + ".1"), std::string::npos);
    // The same damage again (a save that never happened): its backup is there already.
    WriteFile(file_, second + "\r\n");
    // The content goes away and comes back identical to .bak.1.
    WriteFile(file_, second);
    // The reload finds the same damage as the backup it already made, so it writes no further
    // backup and gives no notice.
    EXPECT_EQ(registry.ReadString("Title"), "two");
    // Besides the store and its two backups, only the lock file lies in the folder.
    EXPECT_EQ(FilesIn(file_.parent_path()),
              (std::vector<std::string>{"Ombrix.reg", "Ombrix.reg.bak", "Ombrix.reg.bak.1",
                                        "Ombrix.reg.lock"}));
    EXPECT_EQ(TakeRegistryStoreNotice(), "");
}

// An export in UTF-16 little-endian is read, converted to UTF-8, and rewritten as REGEDIT4 at the
// first save. The original bytes are kept as .bak.
TEST_F(Registry, ExportOfWindowsOwnEditorIsReadAndSavedAsRegedit4) {
    TakeRegistryStoreNotice();
    // The byte order mark of UTF-16 little-endian.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                                    "[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                                    "\"Title\"=\"")) {
        // Each ASCII character followed by a zero byte is its UTF-16LE code unit.
        utf16 += c;
        utf16 += '\0';
    }
    // The length is given because the literal holds NULs, which would end a plain C string. \xE9
    // is U+00E9 (é).
    utf16 += std::string("\xE9\0t\0\xE9\0\"\0\r\0\n\0", 12);
    for (const char c : std::string("\"Save\"=dword:00000001\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    WriteFile(file_, utf16);
    TRegistry registry;
    Open(registry);
    // é comes back as its UTF-8 bytes C3 A9.
    EXPECT_EQ(registry.ReadString("Title"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(registry.ReadInteger("Save"), 1);
    EXPECT_NE(TakeRegistryStoreNotice().find("Windows' own registry editor"), std::string::npos);
    registry.WriteInteger("Save", 2);
    EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\"Title\"=\"\xC3\xA9t\xC3\xA9\"\r\n" +
                                   "\"Save\"=dword:00000002\r\n\r\n");
    // The backup is the untouched UTF-16 original.
    EXPECT_EQ(ReadFile(file_.string() + ".bak"), utf16);
}

// A store that is a relative symbolic link is read through the link. Saves go into the target, the
// link stays a link, and nothing else is left beside the target.
TEST_F(Registry, SymbolicLinkIsWrittenThroughToItsTarget) {
    const fs::path target = folder_ / "dotfiles" / "ombrix-settings.reg";
    WriteFile(target, std::string(kHeader) + "\"Title\"=\"linked\"\r\n");
    fs::create_directories(file_.parent_path());
    // A relative link target is resolved from the link's own folder, here the KIRVO folder.
    fs::create_symlink("../dotfiles/ombrix-settings.reg", file_);
    TRegistry registry;
    Open(registry);
    EXPECT_EQ(registry.ReadString("Title"), "linked");
    registry.WriteString("Title", "through the link");
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(ReadFile(target), std::string(kHeader) + "\"Title\"=\"through the link\"\r\n\r\n");
    // No temporary or backup file is left in the target's folder.
    EXPECT_EQ(FilesIn(target.parent_path()), std::vector<std::string>{"ombrix-settings.reg"});
}

// Something that is no settings file put at the file's place while the store is in use: the
// next save (which holds the store's lock) sets it aside without waiting on its own lock, and
// writes a new file; a link to a device is moved, never written through.
TEST_F(Registry, OddFileAtThePlaceIsSetAsideBeforeASave) {
    TRegistry registry;
    Open(registry);
    registry.WriteString("Title", "first");
    TakeRegistryStoreNotice();
    const std::string bak = file_.string() + ".bak";

    // A FIFO replaces the regular file while the object stays open.
    fs::remove(file_);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    // This save finds the FIFO, moves it to .bak and writes a new regular file in its place.
    registry.WriteString("Title", "after the FIFO");
    // The FIFO itself was moved, not copied into a file.
    EXPECT_TRUE(fs::is_fifo(bak));
    EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\"Title\"=\"after the FIFO\"\r\n\r\n");
    EXPECT_NE(TakeRegistryStoreNotice().find(file_.string() + " is a FIFO; it was not read"),
              std::string::npos);

    fs::remove(file_);
    // A link to /dev/null, a character device, replaces the file.
    fs::create_symlink("/dev/null", file_);
    // A read notices the change and moves the link to .bak.1, since .bak is taken. It reads no
    // values.
    EXPECT_FALSE(registry.ValueExists("Title")); // not read: the defaults
    EXPECT_TRUE(fs::is_symlink(bak + ".1"));
    // The moved link keeps its target.
    EXPECT_EQ(fs::read_symlink(bak + ".1"), "/dev/null");
    EXPECT_NE(TakeRegistryStoreNotice().find("is a link to a device"), std::string::npos);
    registry.WriteString("Title", "new");
    // symlink_status looks at the path itself, so this checks that the save made a regular file
    // rather than writing through a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
    // /dev/null is still the device: nothing was written through the old link.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A leftover temporary named like the store's own, dot-prefixed with a short suffix, is removed by
// the next save. A dot file with another suffix is left alone.
TEST_F(Registry, TemporaryFilesOfAKilledSaveGoAtTheNextSave) {
    TRegistry registry;
    Open(registry);
    WriteFile(file_.parent_path() / ".Ombrix.reg.a1B2c3", "REGEDIT4\r\n[half");
    WriteFile(file_.parent_path() / ".Ombrix.reg.keep-me", "not ours");
    registry.WriteString("Title", "saved");
    EXPECT_EQ(FilesIn(file_.parent_path()),
              (std::vector<std::string>{".Ombrix.reg.keep-me", "Ombrix.reg", "Ombrix.reg.lock"}));
}

// A key of 20,000 values beside the settings: a load parses the file once, a save of many
// values writes it once, and the other key is kept whole.
TEST_F(Registry, LoadParsesOnceAndHeldWritesSaveOnce) {
    // 20,000 values in another key make the file large, so any extra parse or save shows in the
    // counters.
    std::string other = "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n";
    for (int i = 0; i < 20000; ++i) {
        // i % 10 is a single digit, so each dword still has eight hex digits.
        other += "\"v" + std::to_string(i) + "\"=dword:0000000" + std::to_string(i % 10) + "\r\n";
    }
    WriteFile(file_, std::string(kHeader) + "\"Title\"=\"t\"\r\n\r\n" + other);
    // The counters are totals for the process, so the test compares differences from the values
    // taken here.
    const std::uint64_t parses = RegistryFileParses();
    const std::uint64_t saves = RegistryFileSaves();
    TRegistry registry;
    Open(registry);
    // 120 reads in all, none of which reparses while the file on disk is unchanged.
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(registry.ValueExists("Title"));
        EXPECT_EQ(registry.ReadString("Title"), "t");
        EXPECT_FALSE(registry.ValueExists("Missing" + std::to_string(i)));
    }
    // Exactly one parse: the one made when the key was opened.
    EXPECT_EQ(RegistryFileParses() - parses, 1u);

    // From HoldWrites to FlushWrites, writes stay in the object rather than being saved one by
    // one.
    registry.HoldWrites();
    for (int i = 0; i < 35; ++i) {
        registry.WriteInteger("Value" + std::to_string(i), i);
    }
    registry.WriteString("Title", "held");
    // A read sees what the object holds, even though it is not yet in the file.
    EXPECT_EQ(registry.ReadString("Title"), "held"); // the object sees what it holds
    EXPECT_EQ(RegistryFileSaves() - saves, 0u);
    registry.FlushWrites();
    // One save for all 36 held values.
    EXPECT_EQ(RegistryFileSaves() - saves, 1u);
    // Saving does not reparse the file.
    EXPECT_EQ(RegistryFileParses() - parses, 1u);
    // A second object reads the saved file, so the held values reached the disk.
    TRegistry other2;
    Open(other2);
    EXPECT_EQ(other2.ReadString("Title"), "held");
    EXPECT_EQ(other2.ReadInteger("Value34"), 34);
    const std::string file = ReadFile(file_);
    // The other key is found whole, all 20,000 lines in order.
    EXPECT_NE(file.find(other), std::string::npos);
    // Unchanged values write nothing.
    registry.HoldWrites();
    // Value3 already holds 3, so the flush has nothing to save.
    registry.WriteInteger("Value3", 3);
    registry.FlushWrites();
    EXPECT_EQ(RegistryFileSaves() - saves, 1u);
}

// Writes the first half of the first block it is given, then fails as a full disk does.
ssize_t FailHalfway(int fd, const void* data, std::size_t size) {
    // This flag is per thread and alternates. The first call writes half the block and returns the
    // short count; the next call on the same thread fails with ENOSPC and clears the flag.
    static thread_local bool failed = false;
    if (failed) {
        failed = false;
        errno = ENOSPC;
        return -1;
    }
    failed = true;
    // A short count means the caller must write the rest, and that second call is the one that
    // fails.
    return ::write(fd, data, size / 2);
}

// Installs FailHalfway as the registry's write function for its lifetime. The destructor puts the
// previous one back, even when a FAIL() returns from the test early.
class FailingWrites {
public:
    FailingWrites() : previous_(SetRegistryWriteFunction(&FailHalfway)) {}
    ~FailingWrites() { SetRegistryWriteFunction(previous_); }

private:
    // The write function in place before this object, restored on destruction.
    RegistryWriteFunction previous_;
};

TEST_F(Registry, SaveFailingPartWayKeepsEarlierValuesAndAWholeFile) {
    TRegistry registry;
    Open(registry);
    registry.WriteString("Version", "101");
    registry.WriteString("Title", "old title");
    registry.WriteInteger("Save", 3);
    // Title is written twice, so the file before the failure already holds a replaced value.
    registry.WriteString("Title", "new title");
    const std::string before = ReadFile(file_);
    {
        const FailingWrites failing;
        try {
            // The save fails part way, and the write throws with the value's name.
            registry.WriteInteger("Save", 2);
            FAIL() << "the write did not fail";
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'Save'");
        }
    }
    // The file is byte for byte what it was before the failed write.
    EXPECT_EQ(ReadFile(file_), before);
    EXPECT_EQ(registry.ReadString("Title"), "new title");
    // The object drops the failed value too and reports the last one saved.
    EXPECT_EQ(registry.ReadInteger("Save"), 3);
    // No half-written temporary file is left beside it.
    EXPECT_EQ(FilesIn(file_.parent_path()),
              (std::vector<std::string>{"Ombrix.reg", "Ombrix.reg.lock"}));
}

// A failed flush keeps none of the held values, either in the file or in the object.
TEST_F(Registry, HeldSaveThatFailsStoresNoneOfItsValues) {
    TRegistry registry;
    Open(registry);
    registry.WriteString("Title", "old title");
    const std::string before = ReadFile(file_);
    registry.HoldWrites();
    registry.WriteString("Title", "new title");
    registry.WriteInteger("Save", 2);
    {
        const FailingWrites failing;
        try {
            registry.FlushWrites();
            FAIL() << "the save did not fail";
        } catch (const ERegistryException& e) {
            // The message names Title, the first value written while held.
            EXPECT_STREQ(e.what(), "Failed to set data for 'Title'");
        }
    }
    EXPECT_EQ(ReadFile(file_), before);
    EXPECT_EQ(registry.ReadString("Title"), "old title");
    // Save was only ever held, so after the failure it does not exist.
    EXPECT_FALSE(registry.ValueExists("Save"));
}

// A name with a line break cannot be one line of the file, so it is refused.
TEST_F(Registry, NamesTheFileCannotHoldAreRefused) {
    TRegistry registry;
    Open(registry);
    try {
        registry.WriteString("Bad\nName", "x");
        FAIL() << "a name with a line break was written";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Bad\nName'");
    }
    // Held, it is refused as it is written, not later with the others.
    registry.HoldWrites();
    // Even while held, the bad name throws at once, and the good write after it is still taken.
    EXPECT_THROW(registry.WriteString("Bad\nName", "x"), ERegistryException);
    registry.WriteString("Good", "y");
    registry.FlushWrites();
    // The stored string ends with its NUL.
    EXPECT_EQ(Stored("Good")->data, (std::vector<std::uint8_t>{'y', 0}));
    // A key name with a CR is refused as well.
    EXPECT_FALSE(registry.OpenKey("Bad\rKey", true));
    // The failed OpenKey leaves the previous key open. CurrentPath has no leading backslash.
    EXPECT_EQ(registry.CurrentPath(), "SOFTWARE\\KIRVO\\Ombrix");
}

// A regular file named KIRVO where the store's folder should be.
TEST_F(Registry, StoreThatCannotBeWrittenOpensNothing) {
    // A file where the folder should be: the key can be neither found nor created.
    WriteFile(folder_ / "KIRVO", "not a folder");
    TRegistry registry;
    // Neither finding nor creating the key succeeds, so no key is left open.
    EXPECT_FALSE(registry.OpenKey(kKeyPath, true));
    EXPECT_FALSE(registry.HasOpenKey());
    // With no key open, a write throws.
    EXPECT_THROW(registry.WriteString("Version", "101"), ERegistryException);
}

} // namespace
