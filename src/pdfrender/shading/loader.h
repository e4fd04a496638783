// The steps of Load shared by every shading type and by the mesh keys.
#ifndef TAVRY_PDFRENDER_SHADING_LOADER_H_
#define TAVRY_PDFRENDER_SHADING_LOADER_H_

#include <vector>

#include "pdfrender/shading/shading.h"

namespace tavry::pdfrender::shading {

class Loader {
 public:
  Loader(const xref::File& file, const obj::Dict& dict) : file_(file), dict_(dict) {}

  base::Result<ShadingPtr> Load(const obj::Object& o, const obj::Dict* resources);

 private:
  base::Result<void> LoadColorSpace(Shading& s, const obj::Dict* resources) const;
  base::Result<void> LoadFunctionBased(Shading& s) const;
  base::Result<void> LoadAxialRadial(Shading& s) const;
  base::Result<void> LoadMesh(Shading& s, const obj::Object& o) const;
  // BBox and Background, which every type reads alike.
  void LoadBoxAndBackground(Shading& s) const;

  // A number, or 0 for anything else.
  double Number(const obj::Object& o) const;
  // An integer, a real truncated toward zero, or 0.
  int64_t Integer(const obj::Object& o) const;
  obj::Object Get(std::string_view key) const { return file_.Resolve(dict_.Get(key)); }
  int OutputSum(const Shading& s) const;

  const xref::File& file_;
  const obj::Dict& dict_;
};

}  // namespace tavry::pdfrender::shading

#endif  // TAVRY_PDFRENDER_SHADING_LOADER_H_
