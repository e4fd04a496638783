// Writes net/http.DetectContentType's answers for a table of first bytes as the C++ test vectors
// of src/mediasniff (see golden.sh).
package main

import (
	"bytes"
	"fmt"
	"net/http"
	"strings"
)

func be32(n int) string {
	return string([]byte{byte(n >> 24), byte(n >> 16), byte(n >> 8), byte(n)})
}

func box(brands ...string) string {
	body := "ftyp" + strings.Join(brands, "")
	return be32(4+len(body)) + body
}

func cases() []string {
	png := "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"
	out := []string{
		"", "hello, world\n", "\x00", "abc\x1b[0m", "abc\x0bdef", "abc\x1cdef",
		"<!DOCTYPE HTML><p>", "<!doctype html>", "  \n\t<html>", "<HTML", "<html\x00",
		"<head>", "<script>", "<iframe ", "<h1>", "<div>", "<font>", "<table>", "<a href>",
		"<style>", "<title>", "<b>", "<body>", "<br>", "<p>", "<!-- x -->", "<!--x", "<pre>",
		"<?xml version", " <?xml", "<?XML",
		"%PDF-1.7\n", "%PDF", "%!PS-Adobe-3.0", "\xfe\xffab", "\xff\xfeab", "\xef\xbb\xbfab",
		"\x00\x00\x01\x00\x01", "\x00\x00\x02\x00", "BMxxxx", "GIF87a", "GIF89a...", "GIF88a",
		png, png[:7], "\xff\xd8\xff\xe0", "\xff\xd8",
		"RIFF\x10\x00\x00\x00WEBPVP8 ", "RIFF\x10\x00\x00\x00WEBPXX", "RIFF\x10\x00\x00\x00WAVEfmt ",
		"RIFF\x10\x00\x00\x00AVI LIST", "FORM\x10\x00\x00\x00AIFFCOMM", "RIFF",
		".snd\x00\x00", "ID3\x04", "\xff\xfb\x90\x00", "OggS\x00\x02", "OggS\x01",
		"MThd\x00\x00\x00\x06\x00", "MThd\x00\x00\x00\x07", "\x1a\x45\xdf\xa3\x01webm",
		"Rar!\x1a\x07\x00x", "Rar!\x1a\x07\x01\x00x", "\x00asm\x01", "\x1f\x8b\x08\x00", "PK\x03\x04",
		"\x00\x01\x00\x00\x00", "OTTO\x00", "ttcf\x00", "wOFF\x00", "wOF2\x00",
		box("isom", "\x00\x00\x02\x00", "isom", "mp41"), box("mp42", "\x00\x00\x00\x00"),
		box("qt  ", "\x00\x00\x02\x00", "qt  "), box("M4A ", "\x00\x00\x00\x00", "M4A "),
		box("heic", "\x00\x00\x00\x00", "mif1"), box("avif", "\x00\x00\x00\x00", "mif1"),
		be32(64) + "ftypisom", "\x00\x00\x00\x14ftypqt  \x00\x00\x02\x00mp4",
		"\x00\x00\x00\x20moov", "fLaC\x00\x00\x00\x22", "\xff\x0a\x00", "\x00\x00\x00\x0cJXL \r\n\x87\n",
		strings.Repeat("a", 34) + "LPxx", strings.Repeat("\x01", 34) + "LP",
		strings.Repeat("a", 600) + "\x00", strings.Repeat(" ", 520) + "<html>",
		png + strings.Repeat("\x00", 600),
	}
	return out
}

func literal(s string) string {
	var b bytes.Buffer
	b.WriteString("std::string_view(\"")
	for i := 0; i < len(s); i++ {
		fmt.Fprintf(&b, "\\x%02x", s[i])
		if i%24 == 23 {
			b.WriteString("\"\n                     \"")
		}
	}
	fmt.Fprintf(&b, "\", %d)", len(s))
	return b.String()
}

func main() {
	fmt.Println("// Go 1.19's net/http.DetectContentType for each first bytes; written by")
	fmt.Println("// tools/sniffvec/golden.sh, not by hand.")
	fmt.Println("#ifndef TAVRY_MEDIASNIFF_GOLDEN_TEST_UTIL_H_")
	fmt.Println("#define TAVRY_MEDIASNIFF_GOLDEN_TEST_UTIL_H_")
	fmt.Println()
	fmt.Println("#include <string_view>")
	fmt.Println()
	fmt.Println("namespace tavry::mediasniff::testing {")
	fmt.Println()
	fmt.Println("struct SniffVector {")
	fmt.Println("  std::string_view bytes;")
	fmt.Println("  std::string_view type;")
	fmt.Println("};")
	fmt.Println()
	fmt.Println("inline const SniffVector kSniffVectors[] = {")
	for _, c := range cases() {
		fmt.Printf("    {%s,\n     %q},\n", literal(c), http.DetectContentType([]byte(c)))
	}
	fmt.Println("};")
	fmt.Println()
	fmt.Println("}  // namespace tavry::mediasniff::testing")
	fmt.Println()
	fmt.Println("#endif  // TAVRY_MEDIASNIFF_GOLDEN_TEST_UTIL_H_")
}
