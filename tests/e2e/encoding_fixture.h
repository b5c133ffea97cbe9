// For sessions in a terminal whose encoding is not UTF-8: a Latin-1 locale, and checks of the
// bytes a program wrote.
//
//   TmuxSession s(ProgramPath("vandlock"),
//                 SessionOptions().WithEnvironment(Latin1Locale()).WithOutputRecorded());
//   EXPECT_EQ(Utf8SequenceIn(s.Output()), "");
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The environment that selects an ISO-8859-1 locale: LOCPATH naming a folder where localedef
// built it (once per test program, removed at exit) and LC_ALL. Fails the test when it cannot be
// built (localedef and the charmaps come with the Debian package `locales`).
std::vector<std::string> Latin1Locale();

// The environment of the C locale (ASCII).
std::vector<std::string> CLocale();

// The first UTF-8 multi-byte sequence of at least minimumLength bytes in the bytes, as hex with its
// offset; empty when none. Latin-1 text can hold two-byte ones by chance ("Ü¢"), hardly longer.
std::string Utf8SequenceIn(const std::string& bytes, std::size_t minimumLength = 2);

// The first byte above 127 in the bytes, as hex with its offset; empty when none.
std::string NonAsciiByteIn(const std::string& bytes);

}  // namespace e2e
