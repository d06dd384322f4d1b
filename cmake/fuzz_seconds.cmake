# FUZZ_SECONDS from the environment, or the default set here, as
# `fuzz_seconds`: how long each fuzzer runs, which the fuzz tree's time
# limits and the fuzz stage's follow. Read where a tree is configured.
set(fuzz_seconds 60)
if(DEFINED ENV{FUZZ_SECONDS})
  set(fuzz_seconds $ENV{FUZZ_SECONDS})
endif()
if(NOT fuzz_seconds MATCHES "^[0-9]+$")
  message(FATAL_ERROR "FUZZ_SECONDS is \"${fuzz_seconds}\", not a whole number of seconds")
endif()
