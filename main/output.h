// The three writers: everything the helper tells its parent goes through one of them.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The document {"access":STATE} on standard output in one write, with no byte after the brace.
void printAccess(std::string_view state);

// The word and a newline on standard output, at once.
void printStatus(std::string_view word);

// The message and a newline on standard error, then exit status 1.
[[noreturn]] void fail(std::string_view message);

// A long document is made piece by piece: its text is appended to a string, which is written out
// and emptied each time it has grown past a mebibyte; the caller writes the last piece. A
// document of ordinary size goes out in one write, and a long one is never held whole.
void writeWhenFull(std::string& document);

// Adds text to the document as writeWhenFull would, but a long text, or one that would fill it,
// is written from where it is, after the document so far, rather than copied in.
void appendOrWrite(std::string& document, std::string_view text);

// A JSON string, the string of parts joined, a number and a boolean, compact and escaped as
// RFC 8259 says, with only the characters it requires escaped. A string that is not UTF-8 has
// each maximal ill-formed subsequence replaced by U+FFFD. A whole number of milliseconds is an
// integer ("750", not "750.0"); another one has the shortest digits Grisu2 finds that read back
// the same, NaN and infinities are null.
void appendJSONString(std::string& document, std::string_view text);
void appendJSONString(std::string& document, std::span<const std::string_view> parts);
void appendJSONNumber(std::string& document, double value);
void appendJSONBoolean(std::string& document, bool value);
