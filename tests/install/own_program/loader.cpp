// Loads a plug-in built on zib and runs its check: loader PLUGIN.so. Exit code 0 when the plug-in
// loaded and its check passed.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loader PLUGIN.so\n");
    return 2;
  }
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto check = reinterpret_cast<int (*)()>(dlsym(plugin, "OwnProgramCheck"));
  if (check == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  int result = check();
  std::printf("plug-in check: %s\n", result == 0 ? "passed" : "failed");
  dlclose(plugin);
  return result;
}
