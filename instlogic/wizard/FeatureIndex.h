// Pairings of features kept by the installer controller, as containers with
// two ordered keys by object identity so that either side finds the other.
//
// FeatureIndex pairs each installed feature (from the installed log) with the
// offered feature (from the install data) it stands for; both keys unique.
// ExtraFeatureIndex pairs the extra features (language features, the features
// of the "update" and "custom" package folders) with the language template
// bound to them; a feature appears once, a template may be bound to several
// features or to none (null).
#pragma once

#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>
#include <memory>

#include "core/model/Feature.h"
#include "core/model/InstallData.h"

namespace instlogic {

// Index tags: look up by the first or by the second member of a pair.
struct ByFirst {};
struct BySecond {};

struct FeaturePair {
  std::shared_ptr<core::Feature> installed;
  std::shared_ptr<core::Feature> offered;

  const core::Feature* installedKey() const { return installed.get(); }
  const core::Feature* offeredKey() const { return offered.get(); }
};

using FeatureIndex = boost::multi_index_container<
    FeaturePair, boost::multi_index::indexed_by<
                     boost::multi_index::ordered_unique<
                         boost::multi_index::tag<ByFirst>,
                         boost::multi_index::const_mem_fun<FeaturePair, const core::Feature*,
                                                           &FeaturePair::installedKey>>,
                     boost::multi_index::ordered_unique<
                         boost::multi_index::tag<BySecond>,
                         boost::multi_index::const_mem_fun<FeaturePair, const core::Feature*,
                                                           &FeaturePair::offeredKey>>>>;

struct ExtraFeature {
  std::shared_ptr<core::Feature> feature;
  std::shared_ptr<core::LanguageTemplate> languageTemplate;

  const core::Feature* featureKey() const { return feature.get(); }
  const core::LanguageTemplate* templateKey() const { return languageTemplate.get(); }
};

using ExtraFeatureIndex = boost::multi_index_container<
    ExtraFeature,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<
            boost::multi_index::tag<ByFirst>,
            boost::multi_index::const_mem_fun<ExtraFeature, const core::Feature*,
                                              &ExtraFeature::featureKey>>,
        boost::multi_index::ordered_non_unique<
            boost::multi_index::tag<BySecond>,
            boost::multi_index::const_mem_fun<ExtraFeature, const core::LanguageTemplate*,
                                              &ExtraFeature::templateKey>>>>;

}  // namespace instlogic
