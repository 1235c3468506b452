// The image module is assembled from the imaging archive; this unit gives it a body.
namespace DP {
namespace {
[[maybe_unused]] constexpr const char* kModuleName = "DeruravadImaging";
}  // namespace
}  // namespace DP
