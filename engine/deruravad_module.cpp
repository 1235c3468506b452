// The shared library is assembled from the engine's module archives; this unit gives it a body.
namespace DP {
namespace {
[[maybe_unused]] constexpr const char* kLibraryName = "Deruravad";
}  // namespace
}  // namespace DP
