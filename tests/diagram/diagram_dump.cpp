// diagram-dump: a test tool, never installed, that runs one stage of the
// diagram pipeline on a file and prints what comes out.
//
//   diagram-dump product FILE   reads FILE as a diagram product and writes
//                               it indented with a final line feed, or
//                               prints the reader's message (exit 2)
//   diagram-dump prepare FILE   reads FILE as JSON and prints the view
//                               prepared from it as compact JSON with a
//                               final line feed, or the failure text
//                               (exit 2); JSON that is no diagram product
//                               is prepared as view data
//   diagram-dump layout FILE [--depth N|all] [--svg]
//                               prepares FILE as above, applies the depth
//                               (general and interconnection views; all
//                               levels by default) and prints the layout
//                               of the prepared view as compact JSON, or
//                               with --svg its boxes and routes as a bare
//                               SVG document; a failure prints its text
//                               (exit 2)

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "velmar/common/json_value.hpp"
#include "layout_json_road.hpp"
#include "velmar/diagram/layout/layout_prepared_view.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace {

// Returns the exit code itself, so a caller can end with it in one statement. The text goes to
// standard error, which leaves standard output for results.
int usage() {
  std::cerr << "usage: diagram-dump product|prepare FILE\n       diagram-dump layout FILE [--depth N|all] [--svg]\n";
  return 2;
}

// Binary mode hands the parsers the bytes exactly as stored. A failed open is reported here, so
// callers only have to return; an empty file succeeds with an empty text and is left to the parser
// to judge.
bool read_file(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << path << "\n";
    return false;
  }
  text.assign((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return true;
}

// Nothing is printed to standard output until both reading and writing have succeeded, so a
// failing run leaves it empty.
int dump_product(const char* path) {
  std::string text;
  if (!read_file(path, text)) return 2;
  auto product = velmar::diagram::parse_diagram_product(text);
  if (!product) {
    std::cerr << product.error().to_string() << "\n";
    return 2;
  }
  auto written = velmar::diagram::write_diagram_product_pretty(velmar::diagram::written_form(*product));
  if (!written) {
    std::cerr << velmar::diagram::serialization_error_text(written.error()) << "\n";
    return 2;
  }
  std::cout << *written << '\n';
  // Buffered output may fail only when it is flushed, for instance on a full disk. Testing the
  // stream here turns that into exit code 2.
  return std::cout.flush() ? 0 : 2;
}

int dump_prepared(const char* path) {
  std::string text;
  if (!read_file(path, text)) return 2;
  auto value = velmar::common::parse_json_value(text);
  if (!value) {
    std::cerr << value.error().to_string() << "\n";
    return 2;
  }
  // The value is passed on without a move because the NotApplicable case below prepares the same
  // value again as view data.
  auto outcome = velmar::diagram::prepare_view_from_product(velmar::diagram::read_product_payload(*value));
  velmar::common::JsonValue view;
  switch (outcome.status) {
    case velmar::diagram::PreparationStatus::NotApplicable:
      // View data: prepared leniently, never refused.
      view = velmar::diagram::prepare_view(*value);
      break;
    case velmar::diagram::PreparationStatus::Failed:
      std::cerr << outcome.error << "\n";
      return 2;
    case velmar::diagram::PreparationStatus::Prepared: view = velmar::diagram::prepared_view_json(std::move(outcome.view)); break;
  }
  std::cout << velmar::common::write_json_compact(view) << '\n';
  return std::cout.flush() ? 0 : 2;
}


// The prepared view of a file: a diagram product's, or view data's.
bool prepare_file(const char* path, velmar::common::JsonValue& view) {
  // Takes the same steps as dump_prepared, but hands the view to the caller. When false comes back
  // the reason has already been printed, so the caller must not report it again.
  std::string text;
  if (!read_file(path, text)) return false;
  auto value = velmar::common::parse_json_value(text);
  if (!value) {
    std::cerr << value.error().to_string() << "\n";
    return false;
  }
  auto outcome = velmar::diagram::prepare_view_from_product(velmar::diagram::read_product_payload(*value));
  switch (outcome.status) {
    case velmar::diagram::PreparationStatus::NotApplicable: view = velmar::diagram::prepare_view(*value); return true;
    case velmar::diagram::PreparationStatus::Failed: std::cerr << outcome.error << "\n"; return false;
    case velmar::diagram::PreparationStatus::Prepared: view = velmar::diagram::prepared_view_json(std::move(outcome.view)); return true;
  }
  // Reached only with a status outside the three cases; the compiler needs a return here because
  // an enum may hold other values.
  return false;
}

// A missing key and a value that is not a number both read as 0.0, so a box without coordinates is
// drawn at the origin and callers cannot tell this from a real zero.
double number_at(const velmar::common::JsonValue& object, std::string_view key) {
  const velmar::common::JsonValue* value = object.find(key);
  return value != nullptr && value->is_number() ? value->as_double() : 0.0;
}

// Gathers the SVG elements in body and, beside them, the bounds of what was drawn. Elements
// appended later lie on top of earlier ones. The bounds mean something only once any is set;
// before that they are all zero.
struct SvgCard {
  std::string body;
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  bool any = false;

  void extend(double x, double y) {
    // A NaN taken as the first point would stay for good, since every comparison with it is false,
    // and an infinity would spoil the view box.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // The first point replaces the zeros. Without this a drawing from 100 to 200 would get bounds
    // from 0 to 200.
    if (!any) {
      min_x = max_x = x;
      min_y = max_y = y;
      any = true;
      return;
    }
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  }
};

// Writes two decimals with a dot whatever the locale: 3 becomes 3.00. SVG has no spelling for NaN
// or infinity, so these become 0.00. std::to_chars adds no terminating zero, hence the string is
// built from the pointer range.
std::string svg_number(double value) {
  if (!std::isfinite(value)) value = 0.0;
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, written.ptr);
}

// Works in one pass over the input, so the ampersand that opens a written entity is not escaped
// again. Bytes of multi-byte UTF-8 characters never equal one of the four ASCII characters and
// pass unchanged.
std::string svg_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Two opposite corners are enough for the bounds: x 10 and width 100 extend them from 10 to 110.
// The label starts 4 right of and 14 below the top left corner and does not count towards the
// bounds.
void card_box(SvgCard& card, double x, double y, double w, double h, std::string_view label) {
  card.extend(x, y);
  card.extend(x + w, y + h);
  card.body += "<g class=\"node\"><rect x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" width=\"" +
               svg_number(w) + "\" height=\"" + svg_number(h) +
               "\" fill=\"none\" stroke=\"#334155\"/><text x=\"" + svg_number(x + 4) + "\" y=\"" +
               svg_number(y + 14) + "\" font-size=\"10\">" + svg_escaped(label) + "</text></g>\n";
}

// Draws one polyline for each section. Null or anything but an array draws nothing, so callers can
// pass the result of find() straight in.
void card_sections(SvgCard& card, const velmar::common::JsonValue* sections) {
  if (sections == nullptr || sections->kind() != velmar::common::JsonValue::Kind::Array) return;
  for (std::size_t i = 0; i < sections->size(); ++i) {
    const velmar::common::JsonValue& section = sections->at(i);
    std::string points;
    const auto add = [&](const velmar::common::JsonValue* point) {
      // A missing start or end point is left out and the remaining points are still joined. The
      // calls below must run in the order start, bends, end, because the order of the points is
      // the path of the line.
      if (point == nullptr) return;
      const double x = number_at(*point, "x");
      const double y = number_at(*point, "y");
      card.extend(x, y);
      points += svg_number(x) + "," + svg_number(y) + " ";
    };
    add(section.find("startPoint"));
    if (const auto* bends = section.find("bendPoints"); bends != nullptr) {
      for (std::size_t b = 0; b < bends->size(); ++b) add(&bends->at(b));
    }
    add(section.find("endPoint"));
    card.body += "<polyline class=\"route\" points=\"" + points + "\" fill=\"none\" stroke=\"#b91c1c\"/>\n";
  }
}

// Draws a layout in one of two shapes. With a behaviorLayout, only its positions and edge sections
// are used; otherwise the boxes come from nodes, and the routes either from interconnectionLayout
// or from the sections of each edge. Boxes are appended before routes, so the lines stay visible
// on top. Absent parts are skipped, and the frame is computed last because it needs the final
// bounds.
std::string layout_svg(const velmar::common::JsonValue& layout) {
  using velmar::common::JsonValue;
  SvgCard card;
  if (const JsonValue* behavior = layout.find("behaviorLayout"); behavior != nullptr) {
    if (const JsonValue* positions = behavior->find("positions"); positions != nullptr) {
      // The positions are keyed members rather than a list, so the key of each box serves as its
      // label.
      for (std::size_t i = 0; i < positions->size(); ++i) {
        const JsonValue& box = positions->at(i);
        card_box(card, number_at(box, "x"), number_at(box, "y"), number_at(box, "width"), number_at(box, "height"),
                 positions->key_at(i));
      }
    }
    if (const JsonValue* sections = behavior->find("edgeSectionsById"); sections != nullptr) {
      for (std::size_t i = 0; i < sections->size(); ++i) card_sections(card, &sections->at(i));
    }
  } else {
    if (const JsonValue* nodes = layout.find("nodes"); nodes != nullptr) {
      for (std::size_t i = 0; i < nodes->size(); ++i) {
        const JsonValue& node = nodes->at(i);
        const JsonValue* label = node.find("label");
        card_box(card, number_at(node, "x"), number_at(node, "y"), number_at(node, "width"), number_at(node, "height"),
                 label != nullptr ? label->as_string() : std::string());
      }
    }
    const JsonValue* interconnection = layout.find("interconnectionLayout");
    // The key may be present without holding an object. The edges' own sections are then drawn
    // instead, and never both kinds, so no route appears twice.
    if (interconnection != nullptr && interconnection->kind() == JsonValue::Kind::Object) {
      // Port anchors as small squares with their labels, and the routes
      // the drawing will follow.
      if (const JsonValue* entries = interconnection->find("nodes"); entries != nullptr) {
        for (std::size_t i = 0; i < entries->size(); ++i) {
          const JsonValue& entry = entries->at(i);
          const JsonValue* anchors = entry.find("portAnchors");
          for (std::size_t k = 0; anchors != nullptr && k < anchors->size(); ++k) {
            const JsonValue& anchor = anchors->at(k);
            // Anchor coordinates are relative to their node entry: an entry at 100 with an anchor
            // at 20 puts the centre at 120 and the square from 116 to 124.
            const double x = number_at(entry, "x") + number_at(anchor, "x");
            const double y = number_at(entry, "y") + number_at(anchor, "y");
            card.extend(x - 4, y - 4);
            card.extend(x + 4, y + 4);
            card.body += "<rect class=\"port\" x=\"" + svg_number(x - 4) + "\" y=\"" + svg_number(y - 4) +
                         "\" width=\"8\" height=\"8\" fill=\"#2563eb\"/>\n";
            if (const JsonValue* label = anchor.find("label"); label != nullptr && label->kind() == JsonValue::Kind::Object) {
              const JsonValue* text = label->find("text");
              // The label position is relative to the node entry too, not to the anchor, so the
              // anchor offset must not be added.
              const double lx = number_at(entry, "x") + number_at(*label, "x");
              const double ly = number_at(entry, "y") + number_at(*label, "y");
              card.extend(lx, ly);
              card.extend(lx + number_at(*label, "width"), ly + number_at(*label, "height"));
              // SVG places text by its baseline. Adding the font size of 8 to the top edge makes
              // the text sit inside the label's box.
              card.body += "<text class=\"port-label\" x=\"" + svg_number(lx) + "\" y=\"" + svg_number(ly + 8) +
                           "\" font-size=\"8\">" +
                           svg_escaped(text != nullptr && text->kind() == JsonValue::Kind::String ? text->as_string() : "") +
                           "</text>\n";
            }
          }
        }
      }
      if (const JsonValue* routes = interconnection->find("edges"); routes != nullptr) {
        for (std::size_t i = 0; i < routes->size(); ++i) {
          const JsonValue* points = routes->at(i).find("routePoints");
          std::string text;
          for (std::size_t k = 0; points != nullptr && k < points->size(); ++k) {
            const double x = number_at(points->at(k), "x");
            const double y = number_at(points->at(k), "y");
            card.extend(x, y);
            text += svg_number(x) + "," + svg_number(y) + " ";
          }
          // A route without points leaves the text empty and gets no element.
          if (!text.empty()) {
            card.body += "<polyline class=\"route\" points=\"" + text + "\" fill=\"none\" stroke=\"#b91c1c\"/>\n";
          }
        }
      }
    } else if (const JsonValue* edges = layout.find("edges"); edges != nullptr) {
      for (std::size_t i = 0; i < edges->size(); ++i) {
        const JsonValue* edge_layout = edges->at(i).find("layout");
        if (edge_layout != nullptr) card_sections(card, edge_layout->find("sections"));
      }
    }
  }
  // The margin is on both sides, hence twice the pad in the sizes: bounds from 0 to 100 give a
  // start of -20 and a width of 140. If nothing was drawn the bounds are zero and the result is an
  // empty 40 by 40 picture. The view box and the outer size are equal, so one layout unit is one
  // SVG pixel.
  const double pad = 20.0;
  const double x = card.min_x - pad;
  const double y = card.min_y - pad;
  const double w = card.max_x - card.min_x + 2 * pad;
  const double h = card.max_y - card.min_y + 2 * pad;
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + svg_number(x) + " " + svg_number(y) + " " +
         svg_number(w) + " " + svg_number(h) + "\" width=\"" + svg_number(w) + "\" height=\"" + svg_number(h) +
         "\">\n" + card.body + "</svg>";
}

// Expects FILE in argv[2], which main has checked, and options after it. All options are parsed
// before the file is opened, so a wrong one ends with the usage text and no other message. A
// repeated --depth overrides the earlier one, and without any the view keeps all levels.
int dump_layout(int argc, char** argv) {
  bool limited = false;
  std::uint64_t levels = 0;
  bool svg = false;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--svg") {
      svg = true;
    } else if (arg == "--depth" && i + 1 < argc) {
      // Takes the next argument as the value. When --depth comes last there is none, the condition
      // above fails and the usage text is printed.
      const std::string_view depth = argv[++i];
      if (depth == "all") {
        limited = false;
      } else {
        const auto parsed = std::from_chars(depth.data(), depth.data() + depth.size(), levels);
        // The whole argument must be a number: 2x stops at the x, and an empty text, a minus sign
        // or a value beyond 64 bits sets an error code.
        if (parsed.ec != std::errc() || parsed.ptr != depth.data() + depth.size()) return usage();
        limited = true;
      }
    } else {
      return usage();
    }
  }
  velmar::common::JsonValue view;
  if (!prepare_file(argv[2], view)) return 2;
  // Nesting works on records while the layout takes JSON, so the view goes from JSON to records
  // and back. It is moved out here and must be assigned again before layout_prepared_view reads
  // it.
  velmar::diagram::PreparedViewRecord records = velmar::diagram::read_view_data(std::move(view));
  velmar::diagram::apply_nesting_levels(records, limited, levels);
  view = velmar::diagram::prepared_view_json(std::move(records));
  auto layout = velmar::diagram::layout_prepared_view(view);
  if (!layout) {
    std::cerr << layout.error().message() << "\n";
    return 2;
  }
  std::cout << (svg ? layout_svg(*layout) : velmar::common::write_json_compact(*layout)) << '\n';
  return std::cout.flush() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // This mode is tested first because its options let argc exceed 3, which the next check refuses.
  // Requiring three arguments here also guarantees that dump_layout finds argv[2]; a bare layout
  // without FILE falls through to the usage text.
  if (argc >= 3 && std::string_view(argv[1]) == "layout") return dump_layout(argc, argv);
  if (argc != 3) return usage();
  const std::string_view mode = argv[1];
  if (mode == "product") return dump_product(argv[2]);
  if (mode == "prepare") return dump_prepared(argv[2]);
  return usage();
}
