// Stands in for a newly installed build: it leaves a file beside itself to show
// that it was the program that got started.
#include <filesystem>
#include <fstream>

int main() {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    std::ofstream(self.parent_path() / "marker.txt") << "started " << self.filename().string() << '\n';
    return 0;
}
