// SPDX-License-Identifier: MIT
// The tool's --html: the whole page (or with --html=fragment the blocks
// alone) holds the draw library's HTML block of the dump, byte for byte,
// in colour into a pipe; names escaped; the same rows as the lines for
// every option that shapes a dump; and the uses it refuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_files.hpp"
#include "html_text.hpp"
#include "run_tool.hpp"
#include "scribyte_draw.h"

using scribyte_test::Files;
using scribyte_test::Result;
using scribyte_test::run_tool;

namespace {

const auto *const kFiles = ::testing::AddGlobalTestEnvironment(new Files);

// The library's block for bytes in the default string, as the tool draws
// a dump without colour options: squeezed, 16 a row.
std::string block(const std::string &bytes, unsigned flags = SCRIBYTE_SQUEEZE, int width = 16,
                  uint64_t offset = 0) {
  const scribyte_options o{width, SCRIBYTE_HTML, flags, offset};
  std::string out(scribyte_bound(&o, bytes.size(), nullptr, 0), '\0');
  scribyte_sink sink = scribyte_to_buffer(out.data(), out.size());
  if (scribyte_draw(&o, bytes.data(), bytes.size(), nullptr, 0, &sink) != 0) return "draw failed";
  out.resize(sink.written);
  return out;
}

std::string page(const std::string &title, const std::string &body) {
  return "<!DOCTYPE html>\n"
         "<html>\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<meta name=\"color-scheme\" content=\"light dark\">\n"
         "<title>scribyte" + title + "</title>\n"
         "<style>\n"
         "@media (prefers-color-scheme: dark) {\n"
         "  :root { --scribyte-fg: #fff; --scribyte-bg: #000; }\n"
         "}\n"
         "body { color: var(--scribyte-fg, #000); background: var(--scribyte-bg, #fff); }\n"
         "</style>\n"
         "</head>\n"
         "<body>\n" + body + "</body>\n</html>\n";
}

const std::string kBytes = std::string("GET /<a&b> HTTP/1.1\r\n\r\n") + std::string(40, '\0') + "tail";

TEST(ToolHtml, PageAndFragmentHoldTheLibrarysBlock) {
  const std::string file = Files::write("req.bin", kBytes);
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"--html", file}, page(" " + file, block(kBytes) + "\n")},
      {{"--html=page", file}, page(" " + file, block(kBytes) + "\n")},
      {{"--html=fragment", file}, block(kBytes) + "\n"},
      {{"--html", "--color=never", file}, page(" " + file, block(kBytes, SCRIBYTE_SQUEEZE | SCRIBYTE_PLAIN) + "\n")},
      {{"--html=fragment", "-v", "-w", "5", "-s", "3", "-n", "30", file},
       block(kBytes.substr(3, 30), 0, 5, 3) + "\n"},
      {{"--html"}, page(" standard input", block(kBytes) + "\n")},
      {{"--html=fragment", Files::write("empty.bin", "")}, block("") + "\n"},
  };
  for (const Case &c : cases) {
    Result r = run_tool(c.args, kBytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == c.want) << c.args[0] << " " << c.args.back() << "\ngot:\n" << r.out
                                 << "\nwant:\n" << c.want;
  }
}

// Several inputs: each named in a paragraph before its block, as head
// names them; names escaped in the title and the paragraphs.
TEST(ToolHtml, NamesAreEscaped) {
  const std::string a = Files::write("a<b>&\"c\".bin", "AB");
  const std::string b = Files::write("plain.bin", "CD");
  const Result r = run_tool({"--html", a, b});
  EXPECT_EQ(r.status, 0);
  const std::string escaped_a = Files::dir() + "/a&lt;b&gt;&amp;&quot;c&quot;.bin";
  const std::string want = page(" " + escaped_a + " " + b,
                                "<p>==&gt; " + escaped_a + " &lt;==</p>\n" + block("AB") + "\n" +
                                    "<p>==&gt; " + b + " &lt;==</p>\n" + block("CD") + "\n");
  EXPECT_TRUE(r.out == want) << r.out;
}

// The text once the tags go and the references are read: the plain lines
// of the same options, for every option that shapes a dump or colours it.
std::string text_of(const std::string &html) {
  const size_t from = html.find("<pre");
  const size_t to = html.rfind("</pre>");
  const size_t start = html.find('>', from) + 1;
  return scribyte_test::html_text(html.substr(start, to - start));
}

TEST(ToolHtml, RowsAreTheLinesRows) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i < 1000 ? 'A' : i * 37 % 251);
  const std::string file = Files::write("rows.bin", bytes);
  const std::vector<std::vector<std::string>> options = {
      {},
      {"--classes"},
      {"--mark", "4:100", "--find", "AAAA=1;32", "--classes"},
      {"-w", "7", "-s", "0x10", "-n", "2000"},
      {"-v", "--find", "\\x00=4"},
  };
  for (const auto &opts : options) {
    std::vector<std::string> html_args = {"--html"}, lines_args = {"--color=never"};
    for (const auto &o : opts) html_args.push_back(o), lines_args.push_back(o);
    html_args.push_back(file);
    lines_args.push_back(file);
    const Result html = run_tool(html_args), lines = run_tool(lines_args);
    EXPECT_EQ(html.status, 0);
    EXPECT_TRUE(text_of(html.out) == lines.out) << html_args[1];
    // Colour options colour: their strings give spans of their own.
    if (opts.size() == 1 && opts[0] == "--classes") {
      for (const char *cls : {"f2", "f3", "f5", "f6", "f8"})
        EXPECT_NE(html.out.find(std::string("<span class=\"") + cls + "\">"), std::string::npos)
            << cls;
    }
  }
}

TEST(ToolHtml, Refused) {
  const std::string file = Files::write("refused.bin", "x");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--html=pdf", file}, "invalid argument 'pdf' for --html (page or fragment)"},
      {{"--html", "--raw", file}, "--html draws the lines as HTML: it does not go with --raw"},
      {{"--html", "--diff", file, file}, "--html does not draw --diff's comparison"},
  };
  for (const Case &c : cases) {
    const Result r = run_tool(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
