// What a call that should fail failed with: its code or its place, or 0
// when it did not fail.
#pragma once

#include "failure/failure.h"

namespace arkivate::testing {

int CodeOf(auto&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

int PlaceOf(auto&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.place();
  }
  return 0;
}

}  // namespace arkivate::testing
