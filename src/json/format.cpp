// Validity, compaction and re-indentation of raw JSON text.
#include "json/json.h"

#include "json/scan.h"

namespace corvane::json {

bool Valid(std::string_view text) {
  detail::NullSink sink;
  return ScanDocument(text, sink).has_value();
}

}  // namespace corvane::json
