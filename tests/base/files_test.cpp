#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/base.hpp"

using namespace vx;
namespace fs = std::filesystem;

namespace {

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vexorin-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void put(const fs::path& p, std::string_view bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string get(const fs::path& p) {
        auto r = read_file_bounded(p, 1 << 20);
        return r ? r.value() : std::string("<unreadable>");
    }
    std::set<std::string> names() {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    AtomicWriteOptions fixed(std::uint64_t pid = 4242, std::uint64_t ns = 1765700000123456700ull) {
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
    EXPECT_EQ(read_file_bounded(dir / "ten", 5).value(), "01234");
    EXPECT_EQ(read_file_bounded(dir / "ten", 10).value(), "0123456789");
    EXPECT_EQ(read_file_bounded(dir / "ten", 11).value(), "0123456789");
    EXPECT_EQ(read_file_bounded(dir / "ten", 0).value(), "");
    // Larger than one read buffer: limit + 1 tells "too large".
    const std::string big(200'000, 'x');
    put(dir / "big", big);
    EXPECT_EQ(read_file_bounded(dir / "big", 1'000'000).value().size(), 200'000u);
    EXPECT_EQ(read_file_bounded(dir / "big", 150'001).value().size(), 150'001u);

    const auto missing = read_file_bounded(dir / "missing", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    EXPECT_FALSE(missing.error().text.empty());
    const auto folder = read_file_bounded(dir, 10);
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().kind, IoErrorKind::NotFound);
}

TEST(IoErrorKinds, FromSystemErrors) {
    EXPECT_EQ(IoError::from_errno(ENOENT).kind, IoErrorKind::NotFound);
    EXPECT_EQ(IoError::from_errno(EEXIST).kind, IoErrorKind::AlreadyExists);
    EXPECT_EQ(IoError::from_errno(EINVAL).kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(IoError::from_errno(EACCES).kind, IoErrorKind::Other);
    EXPECT_FALSE(IoError::from_errno(EACCES).text.empty());
    EXPECT_EQ(IoError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory)).kind,
              IoErrorKind::NotFound);
}

TEST(TemporaryName, Form) {
    EXPECT_EQ(temporary_name("Модель.vxn", 4242, 1765700000123456700ull, 0), ".Модель.vxn.4242.1765700000123456700.tmp");
    EXPECT_EQ(temporary_name("a.stl", 1, 10, 99), ".a.stl.1.109.tmp");
    // The attempt is added without wrapping at the end of the 64-bit range.
    EXPECT_EQ(temporary_name("x", 7, UINT64_MAX, 1), ".x.7.18446744073709551616.tmp");
    // A byte that is not UTF-8 becomes U+FFFD.
    EXPECT_EQ(temporary_name("a\xFF.vxn", 1, 2, 0), ".a\xEF\xBF\xBD.vxn.1.2.tmp");
}

TEST_F(Folder, WritesNewFileAndLeavesNoTemporary) {
    const fs::path target = dir / "Модель.vxn";
    ASSERT_TRUE(write_file_atomic(target, "hello", fixed()).ok());
    EXPECT_EQ(get(target), "hello");
    EXPECT_EQ(names(), std::set<std::string>{"Модель.vxn"});
}

TEST_F(Folder, ReplacesExistingFile) {
    const fs::path target = dir / "p.vxn";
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
    auto options = fixed();
    fs::path seen;
    std::string contents;
    options.before_rename = [&](const fs::path& temp) -> Result<void, IoError> {
        seen = temp;
        contents = get(temp);
        return {};
    };
    ASSERT_TRUE(write_file_atomic(target, "data", options).ok());
    EXPECT_EQ(seen, dir / ".Модель.vxn.4242.1765700000123456700.tmp");
    EXPECT_EQ(contents, "data");
    EXPECT_FALSE(fs::exists(seen));
}

TEST_F(Folder, BeforeRenameFailureKeepsOldFileAndRemovesTemporary) {
    const fs::path target = dir / "p.vxn";
    put(target, "old");
    auto options = fixed();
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
    put(dir / temporary_name("p.vxn", 4242, 500, 0), "left behind");
    auto options = fixed(4242, 500);
    fs::path used;
    options.before_rename = [&](const fs::path& temp) -> Result<void, IoError> {
        used = temp;
        return {};
    };
    ASSERT_TRUE(write_file_atomic(target, "x", options).ok());
    EXPECT_EQ(used.filename(), ".p.vxn.4242.501.tmp");
    EXPECT_EQ(get(dir / ".p.vxn.4242.500.tmp"), "left behind");
    EXPECT_EQ(get(target), "x");
}

TEST_F(Folder, HundredTakenNamesCreateNothing) {
    const fs::path target = dir / "p.vxn";
    for (unsigned k = 0; k < 100; ++k) put(dir / temporary_name("p.vxn", 7, 1000, k), "");
    const auto before = names();
    const auto r = write_file_atomic(target, "x", fixed(7, 1000));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::NamesTaken);
    EXPECT_EQ(r.error().io.kind, IoErrorKind::AlreadyExists);
    EXPECT_EQ(names(), before);
    EXPECT_FALSE(fs::exists(target));

    // With one name free (the last attempt) the write succeeds.
    fs::remove(dir / temporary_name("p.vxn", 7, 1000, 99));
    ASSERT_TRUE(write_file_atomic(target, "x", fixed(7, 1000)).ok());
    EXPECT_EQ(get(target), "x");
}

TEST_F(Folder, TargetWithoutFileName) {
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
    options.clock_ns = [] { return std::optional<std::uint64_t>(); };
    const auto r = write_file_atomic(dir / "p.vxn", "x", options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::ClockBefore1970);
    EXPECT_TRUE(names().empty());
}

TEST_F(Folder, MissingFolderIsNotFound) {
    const auto r = write_file_atomic(dir / "no" / "p.vxn", "x", fixed());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::Io);
    EXPECT_EQ(r.error().io.kind, IoErrorKind::NotFound);
}

TEST_F(Folder, FailedRenameRemovesTemporary) {
    // A non-empty folder under the target's name cannot be replaced by a file.
    fs::create_directory(dir / "p.vxn");
    put(dir / "p.vxn" / "inside", "keep");
    const auto r = write_file_atomic(dir / "p.vxn", "x", fixed());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, AtomicWriteFailure::Io);
    EXPECT_FALSE(r.error().io.text.empty());
    EXPECT_EQ(names(), std::set<std::string>{"p.vxn"});
    EXPECT_EQ(get(dir / "p.vxn" / "inside"), "keep");
}

TEST_F(Folder, BareFileNameWritesIntoCurrentFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    const auto r = write_file_atomic("bare.vxn", "here", fixed());
    fs::current_path(previous);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(get(dir / "bare.vxn"), "here");
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(Folder, WriteInPlaceTruncatesAndReportsMissingFolder) {
    const fs::path file = dir / "projects.json";
    put(file, "a much longer old content");
    ASSERT_TRUE(write_file_in_place(file, "[]").ok());
    EXPECT_EQ(get(file), "[]");
    EXPECT_EQ(names(), std::set<std::string>{"projects.json"});

    auto missing = write_file_in_place(dir / "absent" / "settings.json", "{}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
}
