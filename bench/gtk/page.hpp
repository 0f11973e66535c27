#pragma once
// The page both start-up programs load.
inline constexpr const char* kBenchPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bench</title></head>"
    "<body><p>bench</p></body></html>";
