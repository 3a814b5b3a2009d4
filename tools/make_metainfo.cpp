// Build-time generator of the software-centre description: copies the template
// and puts in place of its "@KTR_RELEASES@" line one <release> per entry of the
// package's changelog (packaging/changelog), newest first, with the entry's
// items as the release notes. These are the updater's own releases; the
// firmware it carries has its history on the window's second page.
//   make_metainfo <changelog> <template> <output>
// A changelog line it cannot place stops the build, so no entry is lost quietly.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Release {
    std::string version;
    std::string date; // YYYY-MM-DD, the day the entry was signed, as written
    std::vector<std::string> notes;
    bool signedOff = false;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read ").append(path));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.pop_back();
    return text;
}

std::string lineError(int number, const std::string& what)
{
    return std::string("changelog line ").append(std::to_string(number)).append(" ").append(what);
}

// "12 Dec 2026" as "2026-12-12".
std::string isoDate(const std::string& day, const std::string& month, const std::string& year, int number)
{
    static const std::map<std::string, std::string> months
        = {{"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"}, {"Apr", "04"}, {"May", "05"}, {"Jun", "06"},
           {"Jul", "07"}, {"Aug", "08"}, {"Sep", "09"}, {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"}};
    const auto found = months.find(month);
    if (found == months.end())
        throw std::runtime_error(lineError(number, std::string("has an unknown month: ").append(month)));
    return std::string(year)
        .append("-")
        .append(found->second)
        .append("-")
        .append(day.size() == 1 ? "0" : "")
        .append(day);
}

// The Debian changelog format: a heading "package (version) suite; urgency=...",
// items "  * text" with continuation lines indented deeper, and a closing
// " -- Name <address>  Day, DD Mon YYYY hh:mm:ss +zzzz".
std::vector<Release> parseChangelog(const std::string& text)
{
    static const std::regex heading(R"(^[a-z0-9][a-z0-9.+-]+ \(([^() ]+)\) [^;]+; .+$)");
    static const std::regex item(R"(^  \* (.+)$)");
    static const std::regex continuation(R"(^    +(\S.*)$)");
    static const std::regex trailer(
        R"(^ -- [^<>]+ <[^<>]+>  (?:[A-Z][a-z]{2}, )?(\d{1,2}) ([A-Z][a-z]{2}) (\d{4}) \d\d:\d\d:\d\d [+-]\d{4}$)");

    std::vector<Release> releases;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        line = trimRight(line);
        if (line.empty())
            continue;
        std::smatch m;
        if (std::regex_match(line, m, heading)) {
            if (!releases.empty() && !releases.back().signedOff)
                throw std::runtime_error(lineError(number, "opens an entry before the last one was signed"));
            releases.push_back({m[1], {}, {}, false});
            continue;
        }
        if (releases.empty() || releases.back().signedOff)
            throw std::runtime_error(lineError(number, std::string("is outside an entry: ").append(line)));
        Release& release = releases.back();
        if (std::regex_match(line, m, item)) {
            release.notes.push_back(m[1]);
        } else if (std::regex_match(line, m, continuation) && !release.notes.empty()) {
            release.notes.back().append(" ").append(m[1].str());
        } else if (std::regex_match(line, m, trailer)) {
            if (release.notes.empty())
                throw std::runtime_error(lineError(number, "signs an entry without items"));
            release.date = isoDate(m[1], m[2], m[3], number);
            release.signedOff = true;
        } else {
            throw std::runtime_error(
                lineError(number, std::string("is neither an item, its continuation nor a sign-off: ").append(line)));
        }
    }
    if (releases.empty())
        throw std::runtime_error("the changelog holds no entry");
    if (!releases.back().signedOff)
        throw std::runtime_error("the changelog's last entry is not signed");
    return releases;
}

std::string escapeXml(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The changelog is newest first already, as the description wants it.
std::string releasesXml(const std::vector<Release>& releases)
{
    std::string xml;
    for (const Release& release : releases) {
        xml.append("    <release version=\"")
            .append(escapeXml(release.version))
            .append("\" date=\"")
            .append(release.date)
            .append("\">\n");
        xml.append("      <description>\n        <ul>\n");
        for (const auto& note : release.notes)
            xml.append("          <li>").append(escapeXml(note)).append("</li>\n");
        xml.append("        </ul>\n      </description>\n    </release>\n");
    }
    xml.pop_back(); // the template's line break follows
    return xml;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: make_metainfo <changelog> <template> <output>\n";
        return 2;
    }
    try {
        const std::string marker = "@KTR_RELEASES@";
        std::string metainfo = readFile(argv[2]);
        const std::size_t at = metainfo.find(marker);
        if (at == std::string::npos)
            throw std::runtime_error(std::string(argv[2]).append(" has no ").append(marker));
        metainfo.replace(at, marker.size(), releasesXml(parseChangelog(readFile(argv[1]))));

        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << metainfo;
        if (!out.flush())
            throw std::runtime_error(std::string("cannot write ").append(argv[3]));
    } catch (const std::exception& e) {
        std::cerr << "make_metainfo: " << e.what() << "\n";
        std::remove(argv[3]); // no half-written file for the next build to take as done
        return 1;
    }
    return 0;
}
