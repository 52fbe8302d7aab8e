/*
 * Prints command results in the format chosen by -o. list, one and done choose, for each Format,
 * between an aligned table, bare names, or JSON text. structured prints that JSON as it is or
 * converts it to YAML. Table cells are coloured through paint only when Terminal::detect found a
 * colour-capable stdout. Each Item carries a row, a name and JSON text, so the caller builds all
 * three and the choice among them is made here.
 */
#include "cli/output.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include <yaml-cpp/yaml.h>

#include "cli/config.h"
#include "cli/exit_status.h"

namespace velmora::cli {
namespace {

using Ordered = nlohmann::ordered_json;

// Recursive. ordered_json keeps members in the order of the JSON text, so YAML keys come out in
// that same order.
void emit(YAML::Emitter& out, const Ordered& value) {
  switch (value.type()) {
    case Ordered::value_t::object:
      out << YAML::BeginMap;
      for (const auto& [key, member] : value.items()) {
        out << YAML::Key << key << YAML::Value;
        emit(out, member);
      }
      out << YAML::EndMap;
      break;
    case Ordered::value_t::array:
      out << YAML::BeginSeq;
      for (const auto& element : value) emit(out, element);
      out << YAML::EndSeq;
      break;
    case Ordered::value_t::string:
      // Always quoted: a string such as "123", "true" or "null" stays a string.
      out << YAML::DoubleQuoted << value.get_ref<const std::string&>();
      break;
    case Ordered::value_t::null:
      out << YAML::Null;
      break;
    default:
      out << value.dump();  // numbers and booleans as JSON writes them
  }
}

std::size_t display_width(std::string_view text) {
  // Columns line up by characters, not bytes: count the UTF-8 lead bytes.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

Format parse_format(std::string_view text) {
  if (text == "table") return Format::table;
  if (text == "json") return Format::json;
  if (text == "yaml") return Format::yaml;
  if (text == "name") return Format::name;
  throw usage_error("unknown output format \"" + std::string(text) + "\" (table, json, yaml or name)");
}

Terminal Terminal::detect(bool no_color_flag) {
  Terminal t;
  t.stdin_tty = ::isatty(STDIN_FILENO) == 1;
  t.stdout_tty = ::isatty(STDOUT_FILENO) == 1;
  t.stderr_tty = ::isatty(STDERR_FILENO) == 1;
  // An empty TERM or NO_COLOR counts as unset, because process_environment treats an empty value
  // as missing.
  const bool dumb = process_environment("TERM").value_or("") == "dumb";
  // Colour needs all four: stdout is a terminal, no --no-color, NO_COLOR unset, and TERM not dumb.
  t.color = t.stdout_tty && !no_color_flag && !process_environment("NO_COLOR") && !dumb;
  return t;
}

std::string to_yaml(const std::string& json_text) {
  YAML::Emitter out;
  emit(out, Ordered::parse(json_text));
  return std::string(out.c_str()) + "\n";
}

std::string Output::paint(const Cell& cell) const {
  // Only a colour of the form #rrggbb is used; a value of any other length prints the text plain.
  if (!terminal_.color || !cell.color || cell.color->size() != 7) return cell.text;
  // Each channel is two hex digits at offsets 1, 3 and 5: "#ff8000" gives the 24-bit sequence
  // ESC[38;2;255;128;0m, and ESC[0m resets the colour after the text.
  const auto channel = [&](int at) { return std::to_string(std::stoi(cell.color->substr(at, 2), nullptr, 16)); };
  return "\x1b[38;2;" + channel(1) + ";" + channel(3) + ";" + channel(5) + "m" + cell.text + "\x1b[0m";
}

void Output::table(const std::vector<std::string>& headers, const std::vector<std::vector<Cell>>& rows) const {
  // A column's width is the widest of its header and its cells, measured in characters.
  std::vector<std::size_t> widths(headers.size());
  for (std::size_t c = 0; c < headers.size(); ++c) widths[c] = display_width(headers[c]);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], display_width(row[c].text));
  const auto line = [&](const std::vector<Cell>& cells) {
    std::string out;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      out += paint(cells[c]);
      // Padding is computed from the unpainted text, so escape codes never shift the columns. Each
      // cell except the last is padded to its column's width plus three spaces; the last cell gets
      // none, so lines have no trailing blanks.
      if (c + 1 < cells.size()) out.append(widths[c] - display_width(cells[c].text) + 3, ' ');
    }
    std::cout << out << '\n';
  };
  // Headers become uncoloured cells so they go through the same line lambda as the rows.
  std::vector<Cell> header_cells(headers.begin(), headers.end());
  line(header_cells);
  for (const auto& row : rows) line(row);
}

void Output::list(const std::vector<std::string>& headers, const std::vector<Item>& items) const {
  switch (format_) {
    case Format::table: {
      std::vector<std::vector<Cell>> rows;
      for (const auto& item : items) rows.push_back(item.row);
      table(headers, rows);
      break;
    }
    case Format::name:
      for (const auto& item : items) std::cout << item.name << '\n';
      break;
    case Format::json:
    case Format::yaml: {
      std::string array = "[";
      // The items' JSON texts are joined between brackets without being parsed again; an empty
      // list prints [].
      for (std::size_t i = 0; i < items.size(); ++i) array += (i ? "," : "") + items[i].json;
      structured(array + "]");
      break;
    }
  }
}

void Output::one(const std::vector<std::string>& headers, const Item& item) const {
  switch (format_) {
    case Format::table:
      table(headers, {item.row});
      break;
    case Format::name:
      std::cout << item.name << '\n';
      break;
    case Format::json:
    case Format::yaml:
      structured(item.json);
      break;
  }
}

void Output::done(std::string_view kind, std::string_view name, std::string_view result) const {
  switch (format_) {
    case Format::table:
      std::cout << kind << ' ' << name << ' ' << result << '\n';
      break;
    case Format::name:
      std::cout << name << '\n';
      break;
    case Format::json:
    case Format::yaml:
      // ordered_json keeps kind, name and result in that order.
      structured(Ordered{{"kind", kind}, {"name", name}, {"result", result}}.dump());
      break;
  }
}

void Output::structured(const std::string& json_text) const {
  if (format_ == Format::yaml) {
    // YAML is produced by parsing the JSON text, so both formats show the same data.
    std::cout << to_yaml(json_text);
  } else {
    std::cout << json_text << '\n';
  }
}

void Output::fields(const std::vector<std::pair<std::string, Cell>>& rows) const {
  std::size_t width = 0;
  // Key width is measured in bytes here, not in characters as in table.
  for (const auto& [key, _] : rows) width = std::max(width, key.size());
  for (const auto& [key, cell] : rows)
    std::cout << key << std::string(width - key.size() + 3, ' ') << paint(cell) << '\n';
}

}  // namespace velmora::cli
