// Build-time generator of the software-centre description: copies the template
// and puts in place of its "@KTR_RELEASES@" line one <release> per entry of the
// version history, newest first, with the entry's lines as the release notes.
//   make_metainfo <history.txt> <template> <output>
// A history line it cannot place stops the build, so no entry is lost quietly.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Release {
    std::string version;
    std::string date; // YYYY-MM-DD
    std::vector<std::string> notes;
};

constexpr std::size_t NoteIndent = 17; // a new note starts in this column; deeper lines continue it

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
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

// "dd/mm/yy" (all from this century) as "20yy-mm-dd".
std::string isoDate(const std::string& day, const std::string& month, const std::string& year)
{
    return "20" + year + "-" + month + "-" + day;
}

std::vector<Release> parseHistory(const std::string& text)
{
    static const std::regex versionLine(R"(^[Vv] (\S+) (\d\d)/(\d\d)/(\d\d) ?: ?(.*)$)");
    // A later revision under the same version: "      09/08/18 : ...".
    static const std::regex revisionLine(R"(^ +((\d\d)/(\d\d)/(\d\d)) ?: ?(.*)$)");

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
        if (std::regex_match(line, m, versionLine)) {
            releases.push_back({m[1], isoDate(m[2], m[3], m[4]), {m[5]}});
            continue;
        }
        if (releases.empty())
            throw std::runtime_error("history line " + std::to_string(number) + " comes before the first version");
        auto& notes = releases.back().notes;
        if (std::regex_match(line, m, revisionLine)) {
            notes.push_back(m[1].str() + ": " + m[5].str());
            continue;
        }
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == NoteIndent)
            notes.push_back(line.substr(indent));
        else if (indent > NoteIndent)
            notes.back() += " " + line.substr(indent);
        else
            throw std::runtime_error("history line " + std::to_string(number)
                                     + " is neither a version, a note nor a continuation: " + line);
    }
    if (releases.empty())
        throw std::runtime_error("the history holds no version");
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

std::string releasesXml(const std::vector<Release>& releases)
{
    std::string xml;
    for (auto release = releases.rbegin(); release != releases.rend(); ++release) {
        xml += "    <release version=\"" + escapeXml(release->version) + "\" date=\"" + release->date + "\">\n";
        xml += "      <description>\n        <ul>\n";
        for (const auto& note : release->notes)
            xml += "          <li>" + escapeXml(note) + "</li>\n";
        xml += "        </ul>\n      </description>\n    </release>\n";
    }
    xml.pop_back(); // the template's line break follows
    return xml;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: make_metainfo <history.txt> <template> <output>\n";
        return 2;
    }
    try {
        const std::string marker = "@KTR_RELEASES@";
        std::string metainfo = readFile(argv[2]);
        const std::size_t at = metainfo.find(marker);
        if (at == std::string::npos)
            throw std::runtime_error(std::string(argv[2]) + " has no " + marker);
        metainfo.replace(at, marker.size(), releasesXml(parseHistory(readFile(argv[1]))));

        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << metainfo;
        if (!out.flush())
            throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "make_metainfo: " << e.what() << "\n";
        std::remove(argv[3]); // no half-written file for the next build to take as done
        return 1;
    }
    return 0;
}
