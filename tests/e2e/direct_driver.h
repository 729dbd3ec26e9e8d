// The driver library loaded directly with dlopen, without a Driver Manager,
// for the answers the Driver Manager gives itself and so hides.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "harness.h"

namespace {

struct Driver {
  void* library = nullptr;
  template <typename F>
  F Get(const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) ADD_FAILURE() << "missing export " << name;
    return reinterpret_cast<F>(symbol);
  }
  Driver() { library = dlopen(harness::DriverPath(), RTLD_NOW | RTLD_LOCAL); }
};

Driver& TheDriver() {
  static Driver driver;
  return driver;
}

#define FN(name) TheDriver().Get<decltype(&::name)>(#name)

}  // namespace
