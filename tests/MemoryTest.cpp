// The memory a transform may take: the figures read from a fake /proc and a
// fake control-group tree, one row per layout; and the arrays handed out, each
// with the element asked for on a cache line.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <string>

#include "platform/Memory.h"

namespace {

namespace fs = std::filesystem;

// Marks a figure that is unknown or unlimited: an absent file and a v2 memory.max of "max" both
// come back as this value.
constexpr std::uint64_t None = UINT64_MAX;
// One MiB is 1048576 bytes, so a MemAvailable of 2048 kB is expected back as 2 * MiB, counting kB
// as 1024 bytes.
constexpr std::uint64_t MiB = 1 << 20;

// Each row gives the fake files, keyed by path under the root, and the available and group figures
// expected from them.
struct Layout {
    const char* name;
    std::map<std::string, std::string> files;  // path under the fake root: content
    std::uint64_t available, group;
};

void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class MemoryFigures : public ::testing::TestWithParam<Layout> {
protected:
    // Each row gets its own root, named from the process id and the test's name, so rows and
    // concurrent runs never share a tree.
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("korvanith-memory-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (const auto& [path, content] : GetParam().files) {
            fs::create_directories((root / path).parent_path());
            // The temporary stream closes at the end of the statement, so each file is complete
            // before ReadMemoryFigures reads it.
            std::ofstream(root / path) << content;
        }
    }
    // Deletes the whole fake tree, including the directories made for nested paths.
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_P(MemoryFigures, AreReadFromTheSystemsFiles)
{
    // Points the reader at the fake roots, where the real test passes "/proc" and
    // "/sys/fs/cgroup".
    const TMemoryFigures figures = ReadMemoryFigures((root / "proc").string(), (root / "cg").string());
    EXPECT_EQ(figures.available, GetParam().available);
    EXPECT_EQ(figures.group, GetParam().group);
}

const std::string Meminfo = "MemTotal:       24683716 kB\nMemFree:  1000 kB\nMemAvailable:    2048 kB\n";

// Worked figures: the group is limit minus use plus inactive files, so 1000000 - 300000 + 150000 =
// 850000. The tightest group on the path wins: inner gives 900000, outer 250000. Use above the
// limit gives 0, not a wrapped number. With v1, the memory line of /proc/self/cgroup picks the
// directory under cg/memory: 2000000 - 500000 + 100000 = 1600000.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MemoryFigures,
    ::testing::Values(
        Layout{"nothing_readable", {}, None, None},
        Layout{"meminfo_only", {{"proc/meminfo", Meminfo}}, 2 * MiB, None},
        Layout{"v2_unlimited",
               {{"proc/self/cgroup", "0::/app\n"}, {"cg/app/memory.max", "max\n"},
                {"cg/app/memory.current", "5000\n"}},
               None, None},
        Layout{"v2_limit_less_use",
               {{"proc/self/cgroup", "0::/app\n"}, {"cg/app/memory.max", "1000000\n"},
                {"cg/app/memory.current", "300000\n"}},
               None, 700000},
        Layout{"v2_inactive_files_count_as_free",
               {{"proc/self/cgroup", "0::/app\n"}, {"cg/app/memory.max", "1000000\n"},
                {"cg/app/memory.current", "300000\n"},
                {"cg/app/memory.stat", "anon 100000\nfile 200000\ninactive_file 150000\n"}},
               None, 850000},
        Layout{"v2_tighter_ancestor",
               {{"proc/self/cgroup", "0::/outer/inner\n"}, {"cg/outer/inner/memory.max", "1000000\n"},
                {"cg/outer/inner/memory.current", "100000\n"}, {"cg/outer/memory.max", "400000\n"},
                {"cg/outer/memory.current", "150000\n"}},
               None, 250000},
        Layout{"v2_use_beyond_limit",
               {{"proc/self/cgroup", "0::/app\n"}, {"cg/app/memory.max", "1000\n"},
                {"cg/app/memory.current", "5000\n"}},
               None, 0},
        Layout{"v1_memory_controller",
               {{"proc/self/cgroup", "5:cpu,cpuacct:/\n4:memory:/jobs/one\n0::/\n"},
                {"cg/memory/jobs/one/memory.limit_in_bytes", "2000000\n"},
                {"cg/memory/jobs/one/memory.usage_in_bytes", "500000\n"},
                {"cg/memory/jobs/one/memory.stat", "cache 400000\ntotal_inactive_file 100000\n"},
                {"cg/memory/memory.limit_in_bytes", "9223372036854771712\n"},
                {"cg/memory/memory.usage_in_bytes", "9000000\n"}},
               None, 1600000},
        Layout{"hybrid_unified_without_memory",
               {{"proc/self/cgroup", "4:memory:/job\n0::/job\n"},
                {"cg/unified/job/cgroup.procs", "1\n"},
                {"cg/memory/job/memory.limit_in_bytes", "3000000\n"},
                {"cg/memory/job/memory.usage_in_bytes", "1000000\n"},
                {"proc/meminfo", Meminfo}},
               2 * MiB, 2000000}),
    [](const auto& info) { return std::string(info.param.name); });

// Work that needs bytes and helper threads' stacks: the stacks count against
// the address space only, since they take no memory until used.
struct Need {
    // Names the row in test output through PrintTo.
    const char* name;
    // Ordered available, group, address space.
    TMemoryFigures figures;
    // Ordered bytes, then the helper threads' stack bytes.
    TMemoryNeed need;
    bool fits;
    // Rounded up to whole MiB, so MiB + 1 bytes shows as 2.
    std::uint64_t shownMiB;
};

void PrintTo(const Need& c, std::ostream* os) { *os << c.name; }

class MemoryNeed : public ::testing::TestWithParam<Need> {};

TEST_P(MemoryNeed, FitsTheFiguresAndSaysWhatItNeeds)
{
    const Need& c = GetParam();
    // By the rows, bytes alone must fit available memory and the group, while bytes plus stacks
    // must fit the address space. When available memory or the group falls short, 33 MiB of bytes
    // is shown. Otherwise all 49 MiB is shown, even when the address space falls short.
    EXPECT_EQ(c.need.Fits(c.figures), c.fits);
    EXPECT_EQ(c.need.ShownMiB(c.figures), c.shownMiB);
}

INSTANTIATE_TEST_SUITE_P(
    Needs, MemoryNeed,
    ::testing::Values(
        Need{"nothing_limits", {None, None, None}, {33 * MiB, 16 * MiB}, true, 49},
        Need{"available_memory_holds_bytes_not_stacks", {40 * MiB, None, None}, {33 * MiB, 16 * MiB}, true, 49},
        Need{"available_memory_too_small", {32 * MiB, None, None}, {33 * MiB, 16 * MiB}, false, 33},
        Need{"group_too_small", {None, 20 * MiB, None}, {33 * MiB, 16 * MiB}, false, 33},
        Need{"address_space_holds_bytes_and_stacks", {None, None, 49 * MiB}, {33 * MiB, 16 * MiB}, true, 49},
        Need{"address_space_holds_bytes_only", {None, None, 40 * MiB}, {33 * MiB, 16 * MiB}, false, 49},
        Need{"no_stacks", {None, None, 33 * MiB}, {33 * MiB, 0}, true, 33},
        Need{"rounded_up_to_a_MiB", {None, None, None}, {MiB + 1, 0}, true, 2},
        Need{"nothing_needed", {0, 0, 0}, {0, 0}, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The real limits of this process: the address-space figure follows its own
// limit; the least of the figures is what a transform may take.
TEST(MemoryFigures, AddressSpaceLimitLeavesRoomForWhatIsMapped)
{
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    // An unlimited RLIMIT_AS must read as None, and a finite one as a figure.
    EXPECT_EQ(before.rlim_cur == RLIM_INFINITY, ReadMemoryFigures("/proc", "/sys/fs/cgroup").addressSpace == None);

    const auto mapped = [] {
        std::uint64_t pages = 0;
        // The first field of statm is the total mapped size in pages, so pages times the page size
        // gives bytes.
        std::ifstream("/proc/self/statm") >> pages;
        return pages * std::uint64_t(sysconf(_SC_PAGESIZE));
    };
    rlimit limited = before;
    // Sets the limit far above current use, so the process can still allocate while the limit is
    // lowered.
    limited.rlim_cur = mapped() + (std::uint64_t(64) << 40);  // 64 TiB more than is mapped
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const TMemoryFigures figures = ReadMemoryFigures("/proc", "/sys/fs/cgroup");
    // The figure is room left under the limit: the limit minus what is mapped now.
    const std::uint64_t expected = limited.rlim_cur - mapped();
    // Restores the old limit before any EXPECT, so a failing check never leaves the process
    // limited.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    // Mappings may change between the two readings, so a 64 MiB difference is allowed.
    EXPECT_NEAR(double(figures.addressSpace), double(expected), double(64 * MiB));
    // Least takes the smallest figure, so it can be no larger than the address-space figure.
    EXPECT_LE(figures.Least(), figures.addressSpace);
    EXPECT_NE(figures.available, None) << "this machine has /proc/meminfo";
}

// Arrays of every size the program asks for, small (ordinary memory) and
// large (huge pages): element `first` starts a cache line, every element can
// be written, and TDoubleArray's are zero as the system hands them out.
struct Shape {
    // Number of elements; the last one, count - 1, is written, so count must be at least 1.
    std::size_t count;
    // Index of the element that must start a cache line; it need not be element 0.
    std::size_t first;
};

void PrintTo(const Shape& c, std::ostream* os) { *os << c.count << " from " << c.first; }

class LinedArrays : public ::testing::TestWithParam<Shape> {};

template <class T>
std::uintptr_t Line(const T* p)
{
    // Gives the byte offset within a LineBytes-sized line; 0 means the address starts a line.
    return reinterpret_cast<std::uintptr_t>(p) % LineBytes;
}

TEST_P(LinedArrays, PutTheFirstElementOnACacheLine)
{
    const auto [count, first] = GetParam();
    // Built from a count and the index to align, as are the TLargeArray arrays below.
    TDoubleArray grid(count, first);
    ASSERT_NE(grid.get(), nullptr);
    EXPECT_EQ(Line(grid.get() + first), 0u);
    for (std::size_t k = 0; k < count; ++k)
        ASSERT_EQ(grid.get()[k], 0.0) << k;
    // Writing the last element shows the whole count was mapped, not just the aligned start.
    grid.get()[count - 1] = 1.0;

    TLargeArray<double> doubles(count, first);
    TLargeArray<std::int32_t> ints(count, first);
    TLargeArray<std::uint8_t> bytes(count, first);
    EXPECT_EQ(Line(doubles.data() + first), 0u);
    EXPECT_EQ(Line(ints.data() + first), 0u);
    EXPECT_EQ(Line(bytes.data() + first), 0u);
    // Writing both ends checks the aligned start leaves room for all count elements, also before
    // index first.
    doubles.data()[0] = doubles.data()[count - 1] = 2.0;
    ints.data()[0] = ints.data()[count - 1] = 3;
    bytes.data()[0] = bytes.data()[count - 1] = 4;

    // A move hands the same elements on and leaves nothing to free twice.
    const double* const elements = doubles.data();
    TLargeArray<double> moved(std::move(doubles));
    EXPECT_EQ(moved.data(), elements);
    EXPECT_EQ(moved.size(), count);
    // The moved-from array must hold no pointer, so its destructor frees nothing.
    EXPECT_EQ(doubles.data(), nullptr);
    // The target already owns an array, so move assignment must take the new elements while giving
    // up that one.
    TLargeArray<double> other(1, 1);
    other = std::move(moved);
    EXPECT_EQ(other.data(), elements);
    // The value written before the move is still there, so no copy or reallocation took place.
    EXPECT_EQ(other.data()[count - 1], 2.0);
}

// Covers counts from 1 element to (5 << 20) + 3, with first at 0, 1 or 7. The largest sizes, above
// 5 << 20 elements, are well past a huge page.
INSTANTIATE_TEST_SUITE_P(Sizes, LinedArrays,
                         ::testing::Values(Shape{1, 0}, Shape{3, 1}, Shape{2 * 256 * 256 + 1, 1},
                                           Shape{1000, 7}, Shape{(std::size_t(5) << 20) + 1, 1},
                                           Shape{(std::size_t(5) << 20) + 3, 0}));

}  // namespace
