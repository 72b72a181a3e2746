#pragma once
// The images of the running program, found by resource number.
//
// A release keeps its images in one image store beside the programs
// (image_store.h), mapped on first use and used in place, never copied, so
// the 53 MB main package exists once on disk however many programs load it.
// Tests install small tables of their own.

#include <cstdint>
#include <span>
#include <string>

struct ProgramResource {
    uint32_t id;
    // Null: the resource exists but cannot be loaded.
    const uint8_t* data;
    uint32_t size;
};

// The resource table in use: one a test installed, else the image store in
// the program's folder (empty when that cannot be used).
std::span<const ProgramResource> ProgramResources();

// The image store the programs load: the one named by SetImageStorePath
// (kpxupdate --images), else by KPX_IMAGES, else kpximages.bin in the
// program's folder. Another store is checked as the program's own is, and a
// damaged one is refused the same way: nothing falls back to another store.
std::string ImageStorePath();
// Whether ImageStorePath is the program's own store.
bool ImageStoreIsOwn();
// Set once at start, before any image is loaded or any thread runs.
void SetImageStorePath(const std::string& path);
// The release the store names, or empty when it names none (or cannot be
// used, or a test's table is in place).
std::string ImageStoreRelease();

// The store in use verified image by image against its digests, once per
// process (VerifyImageStore). True while a test's table is in place: that
// is no store and carries no digests. False with one line naming the store
// and the image.
bool VerifyProgramImages(std::string& fault);

// The digests the store in use carries; false while a test's table is in
// place or the store cannot be used.
struct ImageStoreDigests;
bool ProgramImageDigests(ImageStoreDigests& digests);

// The entry with that number, or null.
const ProgramResource* FindProgramResource(uint32_t id);

// Why the program's own images cannot be used: the image store's path and
// what is wrong with it. Empty when they can, or while a test's table is in
// place.
std::string ProgramResourcesFault();

// Tests and fuzzers: small images in place of the program's own for a scope.
class ScopedProgramResources {
public:
    explicit ScopedProgramResources(std::span<const ProgramResource> table);
    ~ScopedProgramResources();
    ScopedProgramResources(const ScopedProgramResources&) = delete;
    ScopedProgramResources& operator=(const ScopedProgramResources&) = delete;

private:
    std::span<const ProgramResource> previous_;
    bool hadPrevious_;
};
