/*
 * Checks URL parsing, serialisation, editing and conversion to and from file paths against fixed
 * expected texts. Cases that share a check sit in tables and run in a loop, with the input
 * streamed into the assertion so that a failing row can be told apart. Url::parse gives a url
 * together with an error text, while Url::try_parse serves where the value alone matters. The
 * later tests change or copy parsed values and compare as_str(), so they rest on the serialisation
 * pinned by the first table.
 */
#include "velmar/sysml_source/url.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velmar::sysml_source {
namespace {

TEST(Url, SerialisesByTheUrlStandard) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"HTTP://EXAMPLE.COM/a", "http://example.com/a"},
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:443/x", "https://example.com/x"},
      {"ws://h:80", "ws://h/"},
      {"ftp://h:21/f", "ftp://h/f"},
      {"http://example.com:8080", "http://example.com:8080/"},
      {"http://example.com:0008080/", "http://example.com:8080/"},
      {"http://a/b/../c/./d", "http://a/c/d"},
      {"http://a/b/%2e%2E/c", "http://a/c"},
      {"http://a/b/..", "http://a/"},
      {"http:\\\\host\\a\\b", "http://host/a/b"},
      {"http:host/x", "http://host/x"},
      {"\t http://a/b\n ", "http://a/b"},
      {"http://a/x\ty", "http://a/xy"},
      {"http://user:pa ss@h/", "http://user:pa%20ss@h/"},
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://example.com/\xC3\xA4", "http://example.com/%C3%A4"},
      {"http://a/{x}`", "http://a/%7Bx%7D%60"},
      {"http://a/?q='x' y", "http://a/?q=%27x%27%20y"},
      {"foo://a/?q='x'", "foo://a/?q='x'"},
      {"http://example.com/a#fr ag", "http://example.com/a#fr%20ag"},
      {"http://B\xC3\x9C" "CHER.example/", "http://xn--bcher-kva.example/"},
      {"http://1.2.3.4/", "http://1.2.3.4/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"file:///C|/x", "file:///C:/x"},
      {"file://C:/x", "file:///C:/x"},
      {"file:///C:/..", "file:///C:/"},
      {"file://localhost/etc", "file:///etc"},
      {"file://LOCALHOST/etc", "file:///etc"},
      {"file://Server/share/a", "file://server/share/a"},
      {"file:a/b", "file:///a/b"},
      {"file:///a b", "file:///a%20b"},
      {"file:///a?q#f", "file:///a?q#f"},
      {"file:///a/%2e/b/./c", "file:///a/b/c"},
      {"file:", "file:///"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"vscode-notebook-cell://Host/a", "vscode-notebook-cell://Host/a"},
      {"foo://h/a/../b", "foo://h/b"},
      {"foo://h:80/", "foo://h:80/"},
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
  };
  for (const auto& c : cases) {
    auto result = Url::parse(c.input);
    ASSERT_TRUE(result.url) << c.input << ": " << result.error;
    EXPECT_EQ(result.url->as_str(), c.href) << c.input;
    // Serialisation is idempotent.
    auto again = Url::try_parse(result.url->as_str());
    ASSERT_TRUE(again) << c.href;
    EXPECT_EQ(again->as_str(), c.href);
  }
}

TEST(Url, RejectsInvalidInputWithAReason) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"relative/path", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"1http://a/", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://u@/", "empty host"},
      {"http://a:99999/", "invalid port number"},
      {"http://a:8x/", "invalid port number"},
      {"http://a b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"file://a b/x", "invalid domain character"},
      {"foo://a<b/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    auto result = Url::parse(c.input);
    // The streamed text is evaluated when the check fails, that is when url holds a value, so the
    // dereference never meets an empty one.
    EXPECT_FALSE(result.url) << c.input << " gave " << result.url->as_str();
    EXPECT_EQ(result.error, c.error) << c.input;
  }
}

TEST(Url, Components) {
  auto u = Url::try_parse("https://user:pw@Example.org:8443/p/q?x=1#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->username(), "user");
  EXPECT_EQ(u->password(), "pw");
  EXPECT_EQ(u->host(), "example.org");
  EXPECT_EQ(u->port(), 8443);
  EXPECT_EQ(u->path(), "/p/q");
  EXPECT_EQ(u->query(), "x=1");
  EXPECT_EQ(u->fragment(), "f");
  auto o = Url::try_parse("untitled:Untitled-1");
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->has_opaque_path());
  EXPECT_FALSE(o->host());
}

TEST(Url, HostSetter) {
  auto u = Url::try_parse("foo://SERVER/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host(), "SERVER");  // opaque hosts keep their case
  EXPECT_TRUE(u->set_host("server"));
  EXPECT_EQ(u->as_str(), "foo://server/x");

  auto h = Url::try_parse("http://a:8080/p");
  ASSERT_TRUE(h);
  // A host given without a port keeps the old port, 8080, while c:81 below replaces both. Hosts of
  // http URLs are lowercased, so B becomes b.
  EXPECT_TRUE(h->set_host("B"));
  EXPECT_EQ(h->as_str(), "http://b:8080/p");
  EXPECT_TRUE(h->set_host("c:81"));
  EXPECT_EQ(h->as_str(), "http://c:81/p");
  // An http URL accepts neither a forbidden character nor an empty host, and both refusals leave
  // it as it was.
  EXPECT_FALSE(h->set_host("b c"));
  EXPECT_FALSE(h->set_host(""));
  EXPECT_EQ(h->as_str(), "http://c:81/p");

  auto f = Url::try_parse("file://host/x");
  ASSERT_TRUE(f);
  // In a file URL localhost means this machine and is stored as an empty host.
  EXPECT_TRUE(f->set_host("localhost"));
  EXPECT_EQ(f->as_str(), "file:///x");

  auto opaque = Url::try_parse("untitled:x");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->set_host("h"));
}

// Copies share what was parsed: a change to one (the host set, a slash
// added) leaves every other as it was, and an empty URL (made so or moved
// from) reads as empty.
TEST(Url, CopiesStayIndependentValues) {
  struct Case {
    const char* text;
    std::function<bool(Url&)> change;
    const char* changed;
  };
  const Case cases[] = {
      {"http://a:8080/p", [](Url& u) { return u.set_host("b"); }, "http://b:8080/p"},
      {"file:///w/dir", [](Url& u) { u.ensure_trailing_slash(); return true; }, "file:///w/dir/"},
      {"file://host/x", [](Url& u) { return u.set_host("localhost"); }, "file:///x"},
  };
  for (const Case& c : cases) {
    const Url original = *Url::try_parse(c.text);
    Url copy = original;
    // second is a copy of a copy, taken before the change, so a write into shared parts would show
    // in original or in second.
    Url second = copy;
    ASSERT_TRUE(c.change(copy)) << c.text;
    EXPECT_EQ(copy.as_str(), c.changed);
    EXPECT_EQ(original.as_str(), c.text);
    EXPECT_EQ(second.as_str(), c.text);
    EXPECT_EQ(second.path(), original.path());
    EXPECT_EQ(second.host(), original.host());
    EXPECT_NE(copy, original);
    EXPECT_EQ(second, original);
  }
  Url moved = *Url::try_parse("http://a/p?q#f");
  const Url taken = std::move(moved);
  EXPECT_EQ(taken.as_str(), "http://a/p?q#f");
  // The braced list copies its elements, so the moved-from case is read through a copy of moved.
  for (const Url& empty : {Url(), moved}) {  // NOLINT(bugprone-use-after-move): a moved-from URL is empty
    EXPECT_EQ(empty.as_str(), "");
    EXPECT_EQ(empty.scheme(), "");
    EXPECT_FALSE(empty.host());
    EXPECT_FALSE(empty.query());
    EXPECT_EQ(empty.path(), "");
    EXPECT_FALSE(empty.to_file_path());
  }
  // A rejected change keeps the shared parts as they were.
  Url kept = *Url::try_parse("http://c:81/p");
  const Url before = kept;
  EXPECT_FALSE(kept.set_host("b c"));
  EXPECT_EQ(kept, before);
  EXPECT_EQ(kept.port(), 81);
}

TEST(Url, FilePathsRoundTripEveryByte) {
  const char* names[] = {"a b", "100%", "#1", "a\\b.sysml", "q?.sysml", "\xC3\xA9t\xC3\xA9", "C:", "C|",
                         "del\x7F", "tab\t", "%2e", "..x", "{x}", "\xFF\xFE"};
  for (const char* name : names) {
    // Each name becomes a directory in the middle of the path, where an encoding mistake can
    // change the segments: an unescaped %2e would be read as a dot segment and vanish.
    const std::filesystem::path p = std::filesystem::path("/tmp/dir") / name / "f.sysml";
    auto url = Url::from_file_path(p);
    ASSERT_TRUE(url) << name;
    EXPECT_EQ(url->scheme(), "file");
    // A raw backslash in a file URL would be parsed as a slash, so it has to be written as %5C.
    EXPECT_EQ(url->path().find('\\'), std::string::npos) << url->as_str();
    auto back = url->to_file_path();
    ASSERT_TRUE(back) << url->as_str();
    // native() compares the exact bytes; path equality goes by components and would let a doubled
    // slash pass.
    EXPECT_EQ(back->native(), p.native()) << url->as_str();
  }
  EXPECT_EQ(Url::from_file_path("/a b/100%/x#y")->as_str(), "file:///a%20b/100%25/x%23y");
  EXPECT_EQ(Url::from_file_path("/a\\b")->as_str(), "file:///a%5Cb");
  EXPECT_EQ(Url::from_file_path("/")->as_str(), "file:///");
  EXPECT_FALSE(Url::from_file_path("relative/x"));
}

TEST(Url, ToFilePathRefusesWhatIsNotALocalPath) {
  // http and a remote server are not local files. Decoded, %2F would add a separator inside a
  // segment, and %00 would cut a C string short.
  for (const char* text : {"http://a/b", "file://server/share/x", "file:///a%2Fb", "file:///a%00b"}) {
    auto url = Url::try_parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_FALSE(url->to_file_path()) << text;
  }
  EXPECT_EQ(Url::try_parse("file:///a/%41%20b")->to_file_path()->native(), "/a/A b");
}

}  // namespace
}  // namespace velmar::sysml_source
