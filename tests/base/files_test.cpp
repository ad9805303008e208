/*
 * Runs the bounded readers and the atomic writer against a real temporary folder and checks both
 * the returned result and what is left on disk. Most tests share a fixture that makes a folder,
 * fills it, calls the code under test, and compares file contents and the folder's list of names.
 * Process id and clock are injected where a test must know the temporary file's name in advance.
 * Failures, short writes and interruptions come from a hook installed for a scope, through which
 * the library's file calls pass. The sequence under test is: look at the target, create a
 * temporary beside it, write, flush, rename, flush the folder.
 */
#include <gtest/gtest.h>

#include <locale.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/base.hpp"
#include "file_faults.hpp"

using namespace vx;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for every test, so each one starts with an empty folder
// of its own and may count names in it exactly.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in the buffer it is given, so the template has to be a writable
        // string, and dir can be taken from it only after the call.
        std::string tmpl = (fs::temp_directory_path() / "vexorin-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Writes with a plain stream and not with the code under test. An existing file is truncated
    // first, and the stream closes on return, so the bytes are visible to the next call.
    void put(const fs::path& p, std::string_view bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Goes through the library's own reader with a limit of 1 MiB. A failed read comes back as
    // marker text, so a comparison with the expected bytes fails with a readable message instead
    // of throwing.
    std::string get(const fs::path& p) {
        auto r = read_file_bounded(p, 1 << 20);
        return r ? r.value() : std::string("<unreadable>");
    }
    // A sorted set makes the comparison independent of the order in which the system lists
    // entries. Names that start with a dot are included, which is how a forgotten temporary would
    // show up. Subfolders are not entered.
    std::set<std::string> names() {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    // The process id defaults to a running one (this process), whose temporary files stay.
    AtomicWriteOptions fixed(std::uint64_t pid = static_cast<std::uint64_t>(::getpid()),
                             std::uint64_t ns = 1765700000123456700ull) {
        // Both values are captured by copy, so the options stay valid after this call returns.
        // With them the temporary's name is known: process 4242 and the default clock give
        // ".vx.4242.1765700000123456700.tmp".
        AtomicWriteOptions o;
        o.process_id = [pid] { return pid; };
        o.clock_ns = [ns] { return std::optional<std::uint64_t>(ns); };
        return o;
    }
    fs::path dir;
};

}  // namespace

TEST_F(Folder, ReadBounded) {
    put(dir / "ten", "0123456789");
    // A limit below the file's size cuts the content and is no error: 5 of the 10 bytes come back.
    EXPECT_EQ(read_file_bounded(dir / "ten", 5).value(), "01234");
    EXPECT_EQ(read_file_bounded(dir / "ten", 10).value(), "0123456789");
    EXPECT_EQ(read_file_bounded(dir / "ten", 11).value(), "0123456789");
    EXPECT_EQ(read_file_bounded(dir / "ten", 0).value(), "");
    // Larger than one read buffer: limit + 1 tells "too large".
    const std::string big(200'000, 'x');
    put(dir / "big", big);
    EXPECT_EQ(read_file_bounded(dir / "big", 1'000'000).value().size(), 200'000u);
    // A caller that accepts at most 150'000 bytes asks for 150'001. Getting all of them proves
    // that the file is larger, without reading the remaining 49'999.
    EXPECT_EQ(read_file_bounded(dir / "big", 150'001).value().size(), 150'001u);

    const auto missing = read_file_bounded(dir / "missing", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    EXPECT_FALSE(missing.error().text.empty());
    // A folder exists but cannot be read as a file, so its error must not look like that of a
    // missing path.
    const auto folder = read_file_bounded(dir, 10);
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().kind, IoErrorKind::NotFound);
}

TEST(IoErrorKinds, FromSystemErrors) {
    EXPECT_EQ(IoError::from_errno(ENOENT).kind, IoErrorKind::NotFound);
    EXPECT_EQ(IoError::from_errno(EEXIST).kind, IoErrorKind::AlreadyExists);
    EXPECT_EQ(IoError::from_errno(EINVAL).kind, IoErrorKind::InvalidInput);
    // An error without a kind of its own becomes Other, and the text still tells what happened.
    EXPECT_EQ(IoError::from_errno(EACCES).kind, IoErrorKind::Other);
    EXPECT_FALSE(IoError::from_errno(EACCES).text.empty());
    EXPECT_EQ(IoError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory)).kind,
              IoErrorKind::NotFound);
}

TEST(TemporaryName, Form) {
    EXPECT_EQ(temporary_name(4242, 1765700000123456700ull, 0), ".vx.4242.1765700000123456700.tmp");
    // The last number is the clock plus the attempt: 10 + 99 = 109.
    EXPECT_EQ(temporary_name(1, 10, 99), ".vx.1.109.tmp");
    // The attempt is added without wrapping at the end of the 64-bit range, and the longest name there
    // can be stays short whatever the target is named.
    EXPECT_EQ(temporary_name(7, UINT64_MAX, 1), ".vx.7.18446744073709551616.tmp");
    // The worst case is 4 characters for ".vx.", 20 digits, a dot, 20 digits and 4 characters for
    // ".tmp", which makes 49.
    EXPECT_LE(temporary_name(UINT64_MAX, UINT64_MAX, 99).size(), 50u);
}

TEST_F(Folder, WritesNewFileAndLeavesNoTemporary) {
    const fs::path target = dir / "Модель.vxn";
    ASSERT_TRUE(write_file_atomic(target, "hello", fixed()).ok());
    EXPECT_EQ(get(target), "hello");
    // Comparing the whole folder, not just the target, is what proves that the temporary is gone.
    EXPECT_EQ(names(), std::set<std::string>{"Модель.vxn"});
}

TEST_F(Folder, ReplacesExistingFile) {
    const fs::path target = dir / "p.vxn";
    // The old contents are longer than the new ones, so an overwrite in place without truncation
    // would leave a visible tail.
    put(target, "old contents that are longer");
    ASSERT_TRUE(write_file_atomic(target, "new", fixed()).ok());
    EXPECT_EQ(get(target), "new");
    EXPECT_EQ(names().size(), 1u);
    // Default pid and clock work too.
    ASSERT_TRUE(write_file_atomic(target, std::string(100'000, 'z')).ok());
    EXPECT_EQ(get(target).size(), 100'000u);
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(Folder, TemporaryIsFlushedAndNamedBeforeRename) {
    const fs::path target = dir / "Модель.vxn";
    auto options = fixed(4242);
    fs::path seen;
    std::string contents;
    // This callback runs after the data is written and before the rename, while the temporary
    // still exists under its own name. It reads the file back by path, so the bytes must already
    // have left the writer's own buffers.
    options.before_rename = [&](const fs::path& temp) -> Result<void, IoError> {
        seen = temp;
        contents = get(temp);
        return {};
    };
    ASSERT_TRUE(write_file_atomic(target, "data", options).ok());
    EXPECT_EQ(seen, dir / ".vx.4242.1765700000123456700.tmp");
    EXPECT_EQ(contents, "data");
    // The rename moved the temporary to the target's name, so nothing may remain under the old
    // one.
    EXPECT_FALSE(fs::exists(seen));
}

TEST_F(Folder, BeforeRenameFailureKeepsOldFileAndRemovesTemporary) {
    const fs::path target = dir / "p.vxn";
    put(target, "old");
    auto options = fixed();
    // An error returned here cancels the write. It must reach the caller with its kind and text
    // unchanged, the target must keep its old bytes, and the temporary must be removed.
    options.before_rename = [](const fs::path&) -> Result<void, IoError> {
        return Err{IoError{IoErrorKind::InvalidData, "слишком большой"}};
    };
    const auto r = write_file_atomic(target, "new", options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::Io);
    EXPECT_EQ(r.error().io.kind, IoErrorKind::InvalidData);
    EXPECT_EQ(r.error().io.text, "слишком большой");
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(names(), std::set<std::string>{"p.vxn"});
}

TEST_F(Folder, ExclusiveCreateSkipsTakenNames) {
    const fs::path target = dir / "p.vxn";
    // A file left behind under the first candidate name is neither opened nor changed.
    const std::uint64_t self = static_cast<std::uint64_t>(::getpid());
    put(dir / temporary_name(self, 500, 0), "left behind");
    auto options = fixed(self, 500);
    fs::path used;
    options.before_rename = [&](const fs::path& temp) -> Result<void, IoError> {
        used = temp;
        return {};
    };
    ASSERT_TRUE(write_file_atomic(target, "x", options).ok());
    // Attempt 0 ends in 500 and is taken, so the writer moves on to attempt 1, which ends in 501.
    EXPECT_EQ(used.filename(), temporary_name(self, 500, 1));
    EXPECT_EQ(get(dir / temporary_name(self, 500, 0)), "left behind");
    EXPECT_EQ(get(target), "x");
}

TEST_F(Folder, HundredTakenNamesCreateNothing) {
    const fs::path target = dir / "p.vxn";
    const std::uint64_t self = static_cast<std::uint64_t>(::getpid());
    // With the clock fixed at 1000, attempts 0 to 99 give the numbers 1000 to 1099. Taking all of
    // them uses up every candidate the writer tries.
    for (unsigned k = 0; k < 100; ++k) put(dir / temporary_name(self, 1000, k), "");
    const auto before = names();
    const auto r = write_file_atomic(target, "x", fixed(self, 1000));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::NamesTaken);
    EXPECT_EQ(r.error().io.kind, IoErrorKind::AlreadyExists);
    // The failed write may neither add a file nor remove one of the hundred, which belong to a
    // running process.
    EXPECT_EQ(names(), before);
    EXPECT_FALSE(fs::exists(target));

    // With one name free (the last attempt) the write succeeds.
    fs::remove(dir / temporary_name(self, 1000, 99));
    ASSERT_TRUE(write_file_atomic(target, "x", fixed(self, 1000)).ok());
    EXPECT_EQ(get(target), "x");
}

// Every name the file system holds can be written: the temporary's name does not grow with the
// target's. A name past the limit fails before anything is made.
TEST_F(Folder, NamesUpToTheFileSystemsLimitAreWritten) {
    std::string cyrillic;
    while (cyrillic.size() + 2 <= 250) cyrillic += "ж";  // 250 bytes of two-byte letters
    // The limit counts bytes, not letters: 125 two-byte letters make 250, ".vxn" brings it to 254
    // and the "x" to 255. A temporary name built by adding a suffix to this one would not fit.
    const std::string longest = cyrillic + ".vxn" + "x";  // 255 bytes
    ASSERT_EQ(longest.size(), 255u);
    for (const std::string& name : {cyrillic + ".vxn", longest}) {
        ASSERT_TRUE(write_file_atomic(dir / name, "first")) << name.size();
        ASSERT_TRUE(write_file_atomic(dir / name, "second")) << name.size();  // and replaced in place
        EXPECT_EQ(get(dir / name), "second");
    }
    const auto before = names();
    // One more byte makes 256. The error text must be the system's own for a name that is too
    // long.
    const auto r = write_file_atomic(dir / (longest + "y"), "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().io.text, IoError::from_errno(ENAMETOOLONG).text);
    EXPECT_EQ(names(), before);
}

// A new file takes only a free name: whatever stands there stays, and no temporary is left.
TEST_F(Folder, KeepingExistingFilesMakesOnlyNewOnes) {
    AtomicWriteOptions keep;
    keep.keep_existing = true;
    ASSERT_TRUE(write_file_atomic(dir / "new.vxn", "made", keep));
    EXPECT_EQ(get(dir / "new.vxn"), "made");

    put(dir / "file.vxn", "old");
    // An existence check that follows links calls this name free, because the link's target is
    // missing. The name is taken all the same.
    fs::create_symlink(dir / "nowhere", dir / "dangling.vxn");
    fs::create_directory(dir / "folder.vxn");
    const auto before = names();
    // These are the file just made by the writer, an older file, a link that leads nowhere and a
    // folder. A taken name counts as taken whatever kind of entry holds it.
    for (const char* name : {"new.vxn", "file.vxn", "dangling.vxn", "folder.vxn"}) {
        const auto r = write_file_atomic(dir / name, "new", keep);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().io.kind, IoErrorKind::AlreadyExists) << name;
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(get(dir / "new.vxn"), "made");
    EXPECT_EQ(get(dir / "file.vxn"), "old");
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a file was made through the link";

    // Taken between the first look and the last step: the write still gives way.
    auto late = keep;
    // The rival file appears after the first look at the target, so that look cannot catch it. The
    // last step must itself refuse an existing name; a plain rename would silently replace the
    // other file.
    late.before_rename = [&](const fs::path&) -> Result<void, IoError> {
        put(dir / "late.vxn", "theirs");
        return {};
    };
    const auto r = write_file_atomic(dir / "late.vxn", "ours", late);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().io.kind, IoErrorKind::AlreadyExists);
    EXPECT_EQ(get(dir / "late.vxn"), "theirs");
    // Only the rival file may be new in the folder, so the temporary was removed on this path as
    // well.
    auto expected = before;
    expected.insert("late.vxn");
    EXPECT_EQ(names(), expected);
}

TEST_F(Folder, TargetWithoutFileName) {
    // In order: an empty path, a path that ends in a separator, the root, and the two special
    // names for the parent and the folder itself. None of them names a file to create.
    for (const fs::path& target : {fs::path(), dir / "", fs::path("/"), dir / "..", dir / "."}) {
        const auto r = write_file_atomic(target, "x", fixed());
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error().failure, AtomicWriteFailure::NoFileName) << target;
        EXPECT_EQ(r.error().io.kind, IoErrorKind::InvalidInput);
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(Folder, ClockBefore1970CreatesNothing) {
    AtomicWriteOptions options;
    // An empty optional is how the clock reports a time before 1970. Without a clock value no
    // temporary name can be formed, so the write has to stop before creating anything.
    options.clock_ns = [] { return std::optional<std::uint64_t>(); };
    const auto r = write_file_atomic(dir / "p.vxn", "x", options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::ClockBefore1970);
    EXPECT_TRUE(names().empty());
}

TEST_F(Folder, MissingFolderIsNotFound) {
    // The missing parent is reported and not created on the way.
    const auto r = write_file_atomic(dir / "no" / "p.vxn", "x", fixed());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::Io);
    EXPECT_EQ(r.error().io.kind, IoErrorKind::NotFound);
}

TEST_F(Folder, FailedRenameRemovesTemporary) {
    put(dir / "p.vxn", "old");
    // The hook stays installed to the end of the test, so the reads below run under it too; the
    // failure it was asked for concerns the rename. EXDEV is what the system reports for a rename
    // across file systems.
    test::ScopedFileHook hook(test::fail_first(FileCall::Rename, EXDEV));
    const auto r = write_file_atomic(dir / "p.vxn", "x", fixed());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::Io);
    EXPECT_EQ(r.error().io.text, system_error_text(EXDEV));
    EXPECT_EQ(names(), std::set<std::string>{"p.vxn"});
    EXPECT_EQ(get(dir / "p.vxn"), "old");
}

TEST_F(Folder, WhatMustNotBeReplacedIsRefusedBeforeAnythingIsWritten) {
    // A folder, a FIFO and a file without write permission stay as they are, and no temporary file is made.
    fs::create_directory(dir / "folder.vxn");
    put(dir / "folder.vxn" / "inside", "keep");
    ASSERT_EQ(::mkfifo((dir / "fifo.vxn").c_str(), 0644), 0);
    put(dir / "read-only.vxn", "old");
    // A rename needs write permission on the folder, not on the file it replaces. Without a check
    // of its own the writer would therefore replace a read-only file with no complaint.
    fs::permissions(dir / "read-only.vxn", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Each kind of refusal has its own text, so a user can tell a folder from a special file and
    // from a write-protected one.
    const std::pair<const char*, std::string> cases[] = {
        {"folder.vxn", system_error_text(EISDIR)},
        {"fifo.vxn", std::string(kNotRegularFileText)},
        {"read-only.vxn", std::string(kReadOnlyFileText)},
    };
    const auto before = names();
    for (const auto& [name, text] : cases) {
        const auto r = write_file_atomic(dir / name, "new", fixed());
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().failure, AtomicWriteFailure::Io) << name;
        EXPECT_EQ(r.error().io.text, text) << name;
        // The names are compared after every case, so a leftover is reported against the case that
        // made it.
        EXPECT_EQ(names(), before) << name;
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.vxn"));
    EXPECT_EQ(get(dir / "folder.vxn" / "inside"), "keep");
    EXPECT_EQ(get(dir / "read-only.vxn"), "old");
    EXPECT_EQ(fs::status(dir / "read-only.vxn").permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(Folder, ReplacementKeepsThePermissionsOfTheOldFile) {
    put(dir / "private.vxn", "old");
    // The rename puts a newly created file in the old one's place, so the old permission bits
    // survive only if the writer copies them. Bits for the owner alone make the loss visible: a
    // private file would become readable by others.
    fs::permissions(dir / "private.vxn", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write_file_atomic(dir / "private.vxn", "new", fixed()));
    EXPECT_EQ(get(dir / "private.vxn"), "new");
    EXPECT_EQ(fs::status(dir / "private.vxn").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Folder, TheFileAndThenItsFolderAreFlushedAroundTheRename) {
    // The hook keeps its own share of the log, so the list stays valid for both the hook and the
    // test, whichever goes last.
    auto log = std::make_shared<std::vector<FileCall>>();
    {
        // Returning 0 lets the call go ahead, so this hook watches the sequence without changing
        // it.
        test::ScopedFileHook hook([log](FileCall c, std::size_t&) {
            log->push_back(c);
            return 0;
        });
        ASSERT_TRUE(write_file_atomic(dir / "p.vxn", "data", fixed()));
    }
    // The look at the target comes before anything is created.
    EXPECT_EQ(*log, (std::vector<FileCall>{FileCall::Stat, FileCall::CreateTemporary, FileCall::Write,
                                           FileCall::SyncFile, FileCall::Rename, FileCall::SyncFolder}));
}

TEST_F(Folder, InterruptedAndShortCallsAreRepeated) {
    put(dir / "p.vxn", "old");
    const std::string content(10'000, 'n');
    auto log = std::make_shared<std::vector<FileCall>>();
    {
        test::ScopedFileHook hook(test::interrupted_once_each(777, log));
        const auto r = write_file_atomic(dir / "p.vxn", content, fixed());
        ASSERT_TRUE(r) << r.error().io.text;
    }
    // The content is one repeated letter, so lost or doubled bytes show here through the length.
    EXPECT_EQ(get(dir / "p.vxn"), content);
    EXPECT_EQ(names(), std::set<std::string>{"p.vxn"});
    // Every kind of call was interrupted at least once and then made again.
    for (const FileCall c : {FileCall::Stat, FileCall::CreateTemporary, FileCall::Write, FileCall::SyncFile,
                             FileCall::Rename, FileCall::SyncFolder}) {
        // Two entries are the least possible: the interrupted call and its repetition.
        EXPECT_GE(std::count(log->begin(), log->end(), c), 2) << static_cast<int>(c);
    }
}

TEST_F(Folder, FailingCallsLeaveTheOldFileAndNoTemporary) {
    // Pairs a fault with the error code whose text the caller must receive.
    struct Case {
        const char* what;
        FileCallHook hook;
        int err;
    };
    const Case cases[] = {
        {"no room for the temporary file", test::fail_first(FileCall::CreateTemporary, ENOSPC), ENOSPC},
        {"the disk fills up while writing", test::full_disk(3000), ENOSPC},
        {"a full disk at the first byte", test::full_disk(0), ENOSPC},
        {"write error", test::fail_first(FileCall::Write, EIO), EIO},
        {"flush error", test::fail_first(FileCall::SyncFile, EIO), EIO},
        {"flush finds the disk full", test::fail_first(FileCall::SyncFile, ENOSPC), ENOSPC},
        {"rename error", test::fail_first(FileCall::Rename, EIO), EIO},
    };
    for (const Case& c : cases) {
        // Every round starts from the same old file, so the cases do not depend on one another.
        put(dir / "p.vxn", "old");
        // The lambda is called at once and limits the hook to the write. The checks that follow
        // use the library's reader, and they must not run into the injected fault.
        const auto r = [&] {
            test::ScopedFileHook hook(c.hook);
            // The content is longer than the 3000 given to full_disk, so that case fails with part
            // of the data already written.
            return write_file_atomic(dir / "p.vxn", std::string(10'000, 'n'), fixed());
        }();
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().failure, AtomicWriteFailure::Io) << c.what;
        EXPECT_EQ(r.error().io.text, system_error_text(c.err)) << c.what;
        EXPECT_EQ(get(dir / "p.vxn"), "old") << c.what;
        EXPECT_EQ(names(), std::set<std::string>{"p.vxn"}) << c.what;
    }
}

// After the rename the new file is in place: a folder that cannot be flushed then makes no failure of
// the write, but its caveat comes back with the success.
TEST_F(Folder, AFolderFlushThatFailsAfterTheRenameIsASuccessWithItsCaveat) {
    // The old file is already replaced when this fault strikes. Reporting a failure would make the
    // caller believe that the old contents are still there.
    for (const int err : {EIO, ENOSPC, EROFS}) {
        put(dir / "p.vxn", "old");
        const auto r = [&] {
            test::ScopedFileHook hook(test::fail_first(FileCall::SyncFolder, err));
            return write_file_atomic(dir / "p.vxn", "new", fixed());
        }();
        ASSERT_TRUE(r) << err;
        ASSERT_TRUE(r->unsynced) << err;
        // The caveat carries the system's error, so the caller can pass it on together with the
        // good news.
        EXPECT_EQ(r->unsynced->text, system_error_text(err));
        EXPECT_EQ(get(dir / "p.vxn"), "new");
        EXPECT_EQ(names(), std::set<std::string>{"p.vxn"});
    }
    // A flush that works, and one the file system cannot do (EINVAL), carry no caveat.
    for (const int err : {0, EINVAL}) {
        // The target still holds the bytes of the last round above, so this is a replacement too.
        const auto r = [&] {
            test::ScopedFileHook hook(test::fail_first(FileCall::SyncFolder, err));
            return write_file_atomic(dir / "p.vxn", "again", fixed());
        }();
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->unsynced) << err;
    }
    // The notice is put together from its arguments: the statement of success first, then the noun
    // for what was saved, then the error's text at the end.
    EXPECT_EQ(unsynced_notice("Проект сохранён", "файл", IoError::from_errno(EIO)),
              "Проект сохранён, но неизвестно, переживёт ли файл сбой питания: " + system_error_text(EIO));
}

// A link is written through, whatever file it is given to: the file at the end of its chain is
// replaced (in its own folder, with its own temporary file), and the link stays a link.
TEST_F(Folder, ALinkIsWrittenThroughToTheFileItLeadsTo) {
    fs::create_directory(dir / "elsewhere");
    fs::create_directory(dir / "links");
    put(dir / "elsewhere" / "target.vxn", "old");
    fs::permissions(dir / "elsewhere" / "target.vxn", fs::perms::owner_read | fs::perms::owner_write);
    // Keeps what the link says apart from the file it finally reaches, because the two differ for
    // relative and chained links.
    struct Case {
        const char* what;
        fs::path link;
        fs::path leads_to;  // what the link holds
        fs::path written;   // the file that must hold the new bytes
    };
    const Case cases[] = {
        {"absolute link", dir / "links" / "abs.vxn", dir / "elsewhere" / "target.vxn", dir / "elsewhere" / "target.vxn"},
        {"relative link", dir / "links" / "rel.vxn", "../elsewhere/target.vxn", dir / "elsewhere" / "target.vxn"},
        {"a link to a link", dir / "links" / "chain.vxn", "abs.vxn", dir / "elsewhere" / "target.vxn"},
        {"a link to a missing file", dir / "links" / "new.vxn", "../elsewhere/new.vxn", dir / "elsewhere" / "new.vxn"},
    };
    // A relative link is resolved from the folder that holds it, not from the current one:
    // "../elsewhere/target.vxn" starts in "links". The chain goes through "abs.vxn" in the same
    // folder. The last link points at a file that the write has to create.
    for (const Case& c : cases) fs::create_symlink(c.leads_to, c.link);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three of the cases end at the same file, so each writes its own bytes; otherwise a write
        // that did nothing could pass on the previous case's result.
        const std::string bytes = std::string("through ") + c.what;
        const auto r = write_file_atomic(c.link, bytes, fixed());
        ASSERT_TRUE(r) << r.error().io.text;
        EXPECT_TRUE(fs::is_symlink(c.link));
        // The link's stored text must be the same as before, so a link recreated with a resolved
        // path would fail here.
        EXPECT_EQ(fs::read_symlink(c.link), c.leads_to);
        EXPECT_EQ(get(c.written), bytes);
        EXPECT_TRUE(test::temporaries_in(dir / "links").empty());
        // The temporary belongs beside the final file, where a rename can replace it in one step.
        // Neither folder may keep one.
        EXPECT_TRUE(test::temporaries_in(dir / "elsewhere").empty());
    }
    // The replaced file keeps its own permission bits, not the link's.
    EXPECT_EQ(fs::status(dir / "elsewhere" / "target.vxn").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // What the chain ends at decides as if it were named itself; a loop is the system's error.
    fs::create_directory(dir / "elsewhere" / "folder");
    fs::create_symlink(dir / "elsewhere" / "folder", dir / "links" / "to-folder.vxn");
    // This link names itself, so following it never reaches a file and the system answers with
    // ELOOP.
    fs::create_symlink("loop.vxn", dir / "links" / "loop.vxn");
    const std::pair<const char*, std::string> refused[] = {
        {"to-folder.vxn", system_error_text(EISDIR)},
        {"loop.vxn", system_error_text(ELOOP)},
    };
    for (const auto& [name, text] : refused) {
        const auto r = write_file_atomic(dir / "links" / name, "x", fixed());
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().io.text, text) << name;
        EXPECT_TRUE(fs::is_symlink(dir / "links" / name)) << name;
    }
    // A link to a folder must not be taken as a request to create something inside it.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere" / "folder"));
}

// The readers' calls go through the same hook: each can fail with the system's error, and an
// interrupted or short one is made again.
TEST_F(Folder, ReadersReportFailedCallsAndRepeatInterruptedOnes) {
    put(dir / "f", std::string(5000, 'r'));
    // Three calls with three errors each make nine failed reads, and none may pass as an empty or
    // shortened content.
    for (const FileCall call : {FileCall::Stat, FileCall::Open, FileCall::Read}) {
        for (const int err : {ENOSPC, EIO, EACCES}) {
            const auto r = [&] {
                test::ScopedFileHook hook(test::fail_first(call, err));
                return read_file_bounded(dir / "f", 1 << 20);
            }();
            ASSERT_FALSE(r) << static_cast<int>(call) << " " << err;
            EXPECT_EQ(r.error().text, system_error_text(err));
            // A file that exists but could not be read must not be mistaken for one that is
            // missing, or a caller might start afresh over real data.
            EXPECT_NE(r.error().kind, IoErrorKind::NotFound);
        }
    }
    auto log = std::make_shared<std::vector<FileCall>>();
    const auto r = [&] {
        test::ScopedFileHook hook(test::interrupted_once_each(7, log));
        return read_file_bounded(dir / "f", 1 << 20);
    }();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, std::string(5000, 'r'));
    for (const FileCall c : {FileCall::Stat, FileCall::Open, FileCall::Read}) {
        // One count is the interrupted call, the next its repetition.
        EXPECT_GE(std::count(log->begin(), log->end(), c), 2) << static_cast<int>(c);
    }
    // file_info of a link itself and of what it leads to.
    fs::create_symlink("f", dir / "l");
    // The flag decides whether the link is followed: false describes the link itself, true the
    // file behind it.
    EXPECT_EQ(file_info(dir / "l", false)->kind, FileKind::Link);
    EXPECT_EQ(file_info(dir / "l", true)->kind, FileKind::Regular);
    // 5000 is the size of the file behind the link. The link itself holds just the one-letter name
    // "f".
    EXPECT_EQ(file_info(dir / "l", true)->size, 5000u);
    EXPECT_EQ(file_info(dir, true)->kind, FileKind::Folder);
    EXPECT_EQ(file_info(dir / "missing", false).error().kind, IoErrorKind::NotFound);
}

TEST_F(Folder, TemporaryNamesReadBack) {
    // The second value is the expected process id, or nothing when the name is not one of ours.
    // The parser has to be strict, because its answer decides which files may be deleted. The
    // clock part in the second row is 18446744073709551616, one more than 64 bits hold, and must
    // still be accepted, since the writer can produce it.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {temporary_name(4242, 1765700000123456700ull, 0), 4242},
        {temporary_name(7, UINT64_MAX, 1), 7},
        {".vx.1.0.tmp", 1},
        {"vx.12.34.tmp", std::nullopt},     // no leading dot
        {".vx.12.34.TMP", std::nullopt},    // another suffix
        {".VX.12.34.tmp", std::nullopt},    // another prefix
        {".vx.012.34.tmp", std::nullopt},   // a pid is never printed with leading zeros
        {".vx.12.034.tmp", std::nullopt},
        {".vx.12.3x.tmp", std::nullopt},
        {".vx.12..tmp", std::nullopt},
        {".vx..34.tmp", std::nullopt},
        {".vx.12.tmp", std::nullopt},       // no clock
        {".vx.1.2.3.tmp", std::nullopt},
        {".vx.123456789012345678901.34.tmp", std::nullopt},  // more digits than a 64-bit number has
        {".p.vxn.12.34.tmp", std::nullopt},  // another program's, or a name this program no longer makes
        {"settings.json.tmp", std::nullopt},
        {".vx.tmp", std::nullopt},
        {".tmp", std::nullopt},
    };
    for (const auto& [name, pid] : cases) {
        const auto parts = parse_temporary_name(name);
        // Stopping here on a mismatch keeps the next line from dereferencing an empty expected id.
        ASSERT_EQ(parts.has_value(), pid.has_value()) << name;
        if (parts) EXPECT_EQ(parts->pid, *pid) << name;
    }
}

TEST_F(Folder, SavesRemoveOnlyTemporariesOfWritersThatAreGone) {
    const std::uint64_t gone = test::dead_pid();
    const std::uint64_t running = static_cast<std::uint64_t>(::getpid());
    // Both names have the exact form of a temporary and carry the id of a process that no longer
    // runs, the two conditions for removal.
    const std::string stale[] = {temporary_name(gone, 1, 0), temporary_name(gone, 3, 0)};
    const std::string kept[] = {
        temporary_name(running, 2, 0),  // a writer that still runs (another thread, say)
        temporary_name(0, 4, 0),        // no process id this system can check
        "vx." + std::to_string(gone) + ".5.tmp",
        ".vx." + std::to_string(gone) + ".06.tmp",
        ".p.vxn." + std::to_string(gone) + ".6.tmp",
        "notes.txt",
    };
    for (const std::string& name : stale) put(dir / name, "half a project");
    for (const std::string& name : kept) put(dir / name, "x");
    // Names of ours that are no regular files are left alone too.
    const std::string link = temporary_name(gone, 7, 0);
    // The link leads to a regular file, so a check that followed it would take the link for one
    // and delete it.
    fs::create_symlink("notes.txt", dir / link);
    const std::string folder = temporary_name(gone, 8, 0);
    fs::create_directory(dir / folder);

    // The cleanup is part of an ordinary save and needs no call of its own.
    ASSERT_TRUE(write_file_atomic(dir / "p.vxn", "new", fixed()));
    // Everything but the two stale files is expected to remain, along with the file just saved.
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert({"p.vxn", link, folder});
    EXPECT_EQ(names(), expected);

    // Called directly.
    put(dir / temporary_name(gone, 9, 0), "");
    // The return value counts the files removed. The earlier save already took the others, so one
    // is left.
    EXPECT_EQ(remove_stale_temporaries(dir), 1u);
    EXPECT_EQ(names(), expected);
}

TEST_F(Folder, KilledWritersLeaveTheOldOrTheNewFileAndTheNextSaveCleansUp) {
    const std::string old_content(5000, 'o');
    const std::string new_content(7000, 'n');
    put(dir / "p.vxn", old_content);
    // With default options the temporary carries the writer's own process id, by which the next
    // save can tell that the writer is gone.
    auto save = [&] { (void)write_file_atomic(dir / "p.vxn", new_content); };
    // Lists the calls of an undisturbed save, so the loop below can stop the writer before each of
    // them in turn. Writes are cut to 1000 bytes, hence seven for 7000.
    const std::size_t calls = test::calls_of(1000, save).size();
    ASSERT_GE(calls, 11u);  // create, 7 writes, flush, rename, folder flush
    for (std::size_t k = 0; k <= calls; ++k) {
        put(dir / "p.vxn", old_content);
        const bool killed = test::killed_before_call(k, 1000, save);
        // The last round, k equal to calls, has no call left to be stopped at, so the save there
        // runs to its end.
        EXPECT_EQ(killed, k < calls) << k;
        // Rename and folder flush are the last two calls. If a save makes 12, numbered from 0, the
        // rename is number 10: a writer stopped before call 10 leaves the old file, one stopped
        // before call 11 the new one.
        const std::string now = get(dir / "p.vxn");
        // Once the rename has been made, the new file stands.
        EXPECT_EQ(now, k <= calls - 2 ? old_content : new_content) << k;
        ASSERT_TRUE(write_file_atomic(dir / "p.vxn", "next"));
        // The save that follows finds the dead writer's temporary, if there was one, and removes
        // it.
        EXPECT_EQ(names(), std::set<std::string>{"p.vxn"}) << k;
    }
}

TEST(SystemErrorTexts, RussianWhereTheSystemHasThemAndTheProgramsLocaleIsKept) {
    // LANGUAGE, when set, chooses the messages' language for every program; the test wants none.
    const char* language = std::getenv("LANGUAGE");
    // The value is copied because the pointer from getenv may no longer be valid once the
    // environment is changed.
    const std::optional<std::string> saved = language ? std::optional<std::string>(language) : std::nullopt;
    ::unsetenv("LANGUAGE");
    // Serves as a probe: newlocale succeeds only if the locale is installed, and it leaves the
    // program's current locale alone.
    const locale_t russian = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr));
    if (russian != static_cast<locale_t>(nullptr)) {
        ::freelocale(russian);
        EXPECT_EQ(IoError::from_errno(ENOENT).text, "Нет такого файла или каталога");
        EXPECT_EQ(IoError::from_errno(ENOSPC).text, "На устройстве не осталось свободного места");
        EXPECT_EQ(IoError::from_error_code(std::make_error_code(std::errc::permission_denied)).text,
                  "Отказано в доступе");
    } else {
        // Without the locale: the English texts.
        std::cerr << "ru_RU.UTF-8 is not installed here; checking the English fallback\n";
        EXPECT_EQ(IoError::from_errno(ENOENT).text, "No such file or directory");
    }
    // A number the system does not know must still give a text, and one that is valid UTF-8.
    EXPECT_TRUE(is_valid_utf8(system_error_text(123456)));
    EXPECT_FALSE(system_error_text(123456).empty());
    // The program's locale and its number formatting are untouched.
    EXPECT_STREQ(::setlocale(LC_ALL, nullptr), "C");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    EXPECT_STREQ(buf, "0.5");
    // The checks above are EXPECT and not ASSERT, so the variable is restored even when one of
    // them fails.
    if (saved) ::setenv("LANGUAGE", saved->c_str(), 1);
}

TEST_F(Folder, ReadsRefuseWhatIsNotARegularFileWithoutWaiting) {
    // Opening a FIFO for reading normally waits until someone opens it for writing, so a careless
    // reader would hang here instead of failing.
    test::FifoWatchdog fifo(dir / "fifo");
    ASSERT_TRUE(fifo.made());
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket").string();
    // The address holds the path in an array of fixed size. The length must be strictly smaller,
    // because the next copy includes the terminating zero.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(dir / "folder");
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "fifo", std::string(kNotRegularFileText)},
        {dir / "socket", std::string(kNotRegularFileText)},
        {"/dev/null", std::string(kNotRegularFileText)},
        {dir / "folder", system_error_text(EISDIR)},
    };
    for (const auto& [path, text] : cases) {
        const auto read = read_file_bounded(path, 100);
        ASSERT_FALSE(read) << path;
        EXPECT_EQ(read.error().text, text) << path;
        EXPECT_NE(read.error().kind, IoErrorKind::NotFound) << path;
        // All three ways to reach a file have to refuse these paths, not just the one that returns
        // contents.
        EXPECT_FALSE(open_regular_file(path)) << path;
        EXPECT_FALSE(regular_file_size(path)) << path;
    }
    ::close(sock);
    EXPECT_FALSE(fifo.rescued());
    put(dir / "plain", "12345");
    auto file = open_regular_file(dir / "plain");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 5u);
    // Reading continues from the handle's position: three bytes first, then the remaining two.
    // Reaching the end before the limit of 100 is no failure.
    EXPECT_EQ(read_up_to(file->handle.get(), 3).value(), "123");
    EXPECT_EQ(read_up_to(file->handle.get(), 100, 2).value(), "45");
}

TEST_F(Folder, BareFileNameWritesIntoCurrentFolder) {
    const fs::path previous = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the write,
    // before a failed ASSERT could leave the test early.
    fs::current_path(dir);
    // A bare name has an empty parent path, which must mean the current folder for the temporary
    // as well as for the target.
    const auto r = write_file_atomic("bare.vxn", "here", fixed());
    fs::current_path(previous);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(get(dir / "bare.vxn"), "here");
    EXPECT_EQ(names().size(), 1u);
}
