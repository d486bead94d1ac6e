// The program file refresh: deletes three folders of the application folder (and the archive
// names beside them, which name files and so stay) and copies the package's files from the
// update folder over the application's. Outcomes are disregarded; nothing is reported.
#include "filerefresh/file_refresh.h"

#include "app/unt_dremo.h"
#include "filerefresh/delete_folder_tree.h"

namespace pdremo {
namespace {

constexpr const char* kDeletions[] = {"pic",         "pic.rar",    "lsexcel",
                                      "lsexcel.rar", "分类目录表", "分类目录表.rar"};

struct CopyRow {
  const char* source;  // in the program folder
  const char* target;  // in the application folder
  bool process_messages_after;
};

constexpr CopyRow kCopies[] = {
    {"path\\ZB_CLASSIFYTREE.txt", "ZB_CLASSIFYTREE.txt", false},
    {"path\\JYZB_QX.txt", "JYZB_QX.txt", false},
    {"path\\JYZB_YFZB.txt", "JYZB_YFZB.txt", false},
    {"path\\pic.rar", "pic.rar", false},
    {"path\\unrar.dll", "unrar.dll", false},
    {"path\\lsexcel.rar", "lsexcel.rar", false},
    {"path\\img_pggl.jpg", "img_pggl.jpg", false},
    {"path\\P_wexo_MAIN.exe", "P_wexo_MAIN.exe", true},
    {"path\\全国中小学教育装备基础表.xls", "lsexcel\\全国中小学教育装备基础表.xls", false},
    {"path\\Pdorvek.exe", "Pdorvek.exe", false},
    {"path\\pnalu.exe", "pnalu.exe", false},
    {"path\\dict_TB_HxJQ.DB", "dict_TB_HxJQ.DB", false},
    {"path\\VLQM.xml", "VLQM.xml", true},
    {"path\\FD17F73A7D11C4F5AABEEDC740B3D553D.xml", "FD17F73A7D11C4F5AABEEDC740B3D553D.xml", false},
    {"path\\Vexmora用户手册(单位版)菜单.doc", "Vexmora用户手册(单位版)菜单.doc", false},
    {"path\\Vexmora用户手册(单位版).doc", "Vexmora用户手册(单位版).doc", false},
    {"path\\分类目录表.rar", "分类目录表.rar", true},
};

}  // namespace

std::vector<std::string> UpdateFileSources() {
  std::vector<std::string> sources;
  for (const CopyRow& row : kCopies) sources.push_back(row.source);
  return sources;
}

void Tfrm_dremo::Button2Click(vcl::Component*) {
  win::Files& files = *platform_.files;
  for (const char* name : kDeletions) DeleteFolderTree(files, AppPath + name);
  const std::string program_folder = ProgramFolder();
  for (const CopyRow& row : kCopies) {
    files.CopyFile(program_folder + row.source, AppPath + row.target);
    if (row.process_messages_after) application_.ProcessMessages();
  }
}

}  // namespace pdremo
