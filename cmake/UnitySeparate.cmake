# Sources compiled on their own rather than in a target's batches: each
# defines file-local names (helpers in unnamed namespaces, such as a
# control's stateOf and paint) that another source of its target defines
# too, or includes headers whose macros (X11's None) break the sources
# after it. Pairs of target and source, from the repository root.
set(KORVAN_UNITY_SEPARATE
  app_resources installer/resources/MessageBoxTemplate.cpp
  app_resources installer/resources/PageTemplates.cpp
  app_resources installer/resources/SmallDialogTemplates.cpp
  app_resources installer/resources/StartPageTemplates.cpp
  app_resources installer/resources/WizardTemplates.cpp
  core core/bulletin/Bulletin.cpp
  core core/documents/InstallItemsXml.cpp
  core core/model/InstallData.cpp
  core_tests core/tests/InstallDataReaderTest.cpp
  core_tests core/tests/InstallDataWriterTest.cpp
  core_tests core/tests/InstallItemsXmlTest.cpp
  core_tests core/tests/InstallerConfigurationTest.cpp
  core_tests core/tests/ScriptableTest.cpp
  installer installer/pages/FeatureSelectionPage.cpp
  installer_tests installer/tests/FeatureSelectionPageTest.cpp
  installer_tests installer/tests/FeatureTreeCtrlTest.cpp
  installer_tests installer/tests/InstallationPageTest.cpp
  installer_tests installer/tests/InstallerAppStartTest.cpp
  installer_tests installer/tests/LicensePageTest.cpp
  installer_tests installer/tests/NewVersionPageTest.cpp
  installer_tests installer/tests/PrerequisitesPageTest.cpp
  installer_tests installer/tests/QuestionDialogsTest.cpp
  instlogic instlogic/backup/FullBackupRestore.cpp
  instlogic instlogic/sevenzip/SevenZipWriter.cpp
  instlogic instlogic/wizard/PagePrerequisitesLogic_Next.cpp
  instlogic_tests instlogic/tests/FeaturePackageReaderTest.cpp
  instlogic_tests instlogic/tests/FullBackupRestoreTest.cpp
  instlogic_tests instlogic/tests/HttpClientTest.cpp
  instlogic_tests instlogic/tests/PayloadArchiveTest.cpp
  instlogic_tests instlogic/tests/PostInstallationTest.cpp
  instlogic_tests instlogic/tests/RedistributablesTest.cpp
  instlogic_tests instlogic/tests/UpdatePatcherTest.cpp
  kfUiUtils kfUiUtils/controls/ZelComboBox.cpp
  kfUiUtils kfUiUtils/msgbox/MsgBoxDisp.cpp
  shim_commctrl shim/commctrl/ComboBox.cpp
  shim_commctrl shim/commctrl/Edit.cpp
  shim_commctrl shim/commctrl/Header.cpp
  shim_commctrl shim/commctrl/ListBox.cpp
  shim_commctrl shim/commctrl/ListView.cpp
  shim_commctrl shim/commctrl/ProgressBar.cpp
  shim_commctrl shim/commctrl/Static.cpp
  shim_commctrl shim/commctrl/TreeView.cpp
  shim_kernel shim/kernel/CodePages.cpp
  shim_kernel shim/kernel/Files.cpp
  shim_kernel shim/kernel/Mutexes.cpp
  shim_mfc shim/mfc/WinThread.cpp
  shim_screen shim/screen/LiveScreen.cpp
  shim_screen shim/screen/WalkRunner.cpp
  shim_user shim/user/MessageBox.cpp
  zelutils zelutils/zeltext/TextConversion.cpp
  zelutils zelutils/zeltext/TextUtils.cpp
)

function(korvan_apply_unity_separate)
  set(pairs ${KORVAN_UNITY_SEPARATE})
  while(pairs)
    list(POP_FRONT pairs target source)
    if(TARGET ${target})
      set_property(SOURCE ${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
                   PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endwhile()
endfunction()
