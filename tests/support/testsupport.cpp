// Keeps the support library non-empty while its doubles are header-only.
namespace testsupport { int anchor = 0; }
