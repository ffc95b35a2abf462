// Products: the limits a cable model is tested with, kept in the history store beside the
// results (the station's file, or the plant's server that shares them among stations), and the
// audit of every change to them and of every settings write to an instrument.
//
// A product is a part number and a revision with one whole settings record. A revision is never
// changed once stored: a change is a new revision, and an old one can be retired but stays
// readable. Everything here goes through the store's own SELECT and write-transaction calls with
// bound values, so one set of rules serves SQLite and PostgreSQL alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/history_record.h"
#include "core/history/history_store.h"
#include "core/history/product_ref.h"

namespace rx350::history {

struct Product {
    std::string part;
    int32_t revision = 0;  // 1, 2, ... per part
    std::string name;
    RawSettings settings{};  // the whole record, as made
    int64_t createdAtMs = 0;
    std::string createdBy;  // the operator
    std::string station;
    std::string note;
    std::optional<int64_t> retiredAtMs;  // none while in use
    std::string retiredBy;

    bool Retired() const { return retiredAtMs.has_value(); }
    // Whether `other` is the same revision with the same content (the retirement aside): what
    // an import may bring again without harm.
    bool SameRecord(const Product& other) const;
};

// One line of the audit: a product made, imported or retired, or settings written to an
// instrument (by the settings dialog, 'instrument apply' or 'instrument settings set').
struct AuditEntry {
    int64_t id = 0;  // given by the store
    int64_t timeUtcMs = 0;
    int32_t utcOffsetMinutes = 0;
    std::string station;
    std::string operatorName;
    // "product-add", "product-import", "product-retire", "apply", "settings-write".
    std::string action;
    std::string part;  // empty when no product is concerned
    std::optional<int32_t> revision;
    std::optional<uint32_t> instrumentSerial;  // none when no instrument or it was not read
    std::optional<RawSettings> before;         // the instrument's settings before the write
    std::optional<RawSettings> after;          // read back after it (none: not read)
    // "verified", "mismatch", "written", "unconfirmed", "failed", "done".
    std::string outcome;
    std::string detail;
};

struct AuditFilter {
    std::optional<int64_t> sinceMs;
    std::optional<int64_t> untilMs;
    std::string station;
    std::string operatorName;
    std::string action;
    std::string part;
    std::optional<int32_t> revision;
    std::optional<uint32_t> instrumentSerial;
};

// What adding a new product or importing a set of them did.
enum class ProductWrite {
    Added,      // stored as new
    Unchanged,  // the same record was stored already
    Conflict,   // another record is stored under that revision: nothing was written
};

// The product and audit questions and changes of one store.
class ProductCatalog {
public:
    explicit ProductCatalog(HistoryStore& store) : store_(store) {}

    // Every revision of every product, by part then revision (retired ones too, when asked).
    StoreResult<std::vector<Product>> List(bool withRetired);
    // Every revision of `part`, oldest first.
    StoreResult<std::vector<Product>> Revisions(const std::string& part);
    StoreResult<std::optional<Product>> Find(const std::string& part, int32_t revision);
    // The revision `ref` names, or the newest in use when it names none. None when there is no
    // such product (or every revision of it is retired).
    StoreResult<std::optional<Product>> Resolve(const ProductRef& ref);

    // Stores `product` as the next revision of its part (its revision is set to it), with an
    // audit line, in one transaction.
    StoreResult<Product> AddRevision(Product product, const AuditEntry& who);
    // Retires a revision; false when it was retired already (nothing is written then).
    StoreResult<bool> Retire(const std::string& part, int32_t revision, const AuditEntry& who);
    // Stores the products that are new, all in one transaction with an audit line each; refused
    // as a whole (Conflict, `conflicts` names them) when any brings a different record under a
    // revision that is stored. A product that comes retired retires the stored one.
    StoreResult<ProductWrite> Import(const std::vector<Product>& products, const AuditEntry& who,
                                     std::vector<std::string>* conflicts, int* added);

    // Adds one line to the audit (a settings write, or anything else worth keeping).
    StoreResult<> Audit(const AuditEntry& entry);
    // The audit newest first (at most `limit`, 0 for all).
    StoreResult<std::vector<AuditEntry>> AuditLines(const AuditFilter& filter, int64_t limit);

private:
    HistoryStore& store_;
};

// The export file: {"format": "rx350-products", "version": 1, "products": [...], "sha256": ...}
// where the checksum is the SHA-256 of CanonicalProducts of the products in the file.
std::string ProductsJson(const std::vector<Product>& products);
// The products of an export file; none with `error` set for a file that is not one, or whose
// checksum does not match its products.
std::optional<std::vector<Product>> ProductsFromJson(std::string_view text, std::string* error);
// The text the checksum is taken over: one line per product, sorted by part and revision, its
// fields in a fixed order, texts as JSON strings, the settings as hex.
std::string CanonicalProducts(std::vector<Product> products);

}  // namespace rx350::history
