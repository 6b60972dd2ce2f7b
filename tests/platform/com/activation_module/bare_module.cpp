// A loadable module that is no in-process server: it exports nothing.
namespace {
int unused_marker = 0;
}
int* QpBareModuleMarker() { return &unused_marker; }
