#pragma once

#include "FactPanelController.h"
#include "QmlObjectListModel.h"

#include <QMap>
#include <QString>
#include <QStringList>

class Fact;
class ParameterEditorCategory;
class ParameterEditorGroup;
class ParameterManager;

// The parameters of the vehicle bound at construction as a tree of
// categories and groups, a search over them, and the file and bulk
// operations: saving all parameters, comparing a parameter file with the
// vehicle and writing the chosen differences, reloading and resetting.
// The tree is built once; parameters the vehicle reports later are sorted
// in. Once the vehicle is gone (its link lost) the lists are empty and every
// operation does nothing. GUI thread.
class ParameterEditorController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QmlObjectListModel* categories READ categories CONSTANT)
    Q_PROPERTY(QObject* currentCategory READ currentCategory WRITE setCurrentCategory NOTIFY currentCategoryChanged)
    Q_PROPERTY(QObject* currentGroup READ currentGroup WRITE setCurrentGroup NOTIFY currentGroupChanged)
    Q_PROPERTY(QmlObjectListModel* parameters READ parameters WRITE setParameters NOTIFY parametersChanged)
    Q_PROPERTY(bool showModifiedOnly READ showModifiedOnly WRITE setShowModifiedOnly NOTIFY showModifiedOnlyChanged)
    Q_PROPERTY(bool diffOtherVehicle READ diffOtherVehicle WRITE setDiffOtherVehicle NOTIFY diffOtherVehicleChanged)
    Q_PROPERTY(bool diffMultipleComponents READ diffMultipleComponents WRITE setDiffMultipleComponents NOTIFY
                   diffMultipleComponentsChanged)
    Q_PROPERTY(QmlObjectListModel* diffList READ diffList CONSTANT)

public:
    ParameterEditorController();

    QString searchText() const { return _searchText; }
    QmlObjectListModel* categories() const { return _categories; }
    QObject* currentCategory() const;
    QObject* currentGroup() const;
    QmlObjectListModel* parameters() const { return _parameters; }
    bool showModifiedOnly() const { return _showModifiedOnly; }
    bool diffOtherVehicle() const { return _diffOtherVehicle; }
    bool diffMultipleComponents() const { return _diffMultipleComponents; }
    QmlObjectListModel* diffList() const { return _diffList; }

    void setSearchText(const QString& searchText);
    // An object that is not a category (or group) is taken as none.
    void setCurrentCategory(QObject* category);
    void setCurrentGroup(QObject* group);
    void setParameters(QmlObjectListModel* parameters);
    void setShowModifiedOnly(bool showModifiedOnly);
    void setDiffOtherVehicle(bool diffOtherVehicle);
    void setDiffMultipleComponents(bool diffMultipleComponents);

    // The default component's names, sorted, that contain the text (ignoring
    // letter case) in the name or else in a description; all with no text.
    Q_INVOKABLE QStringList searchParameters(const QString& searchText, bool searchInName = true,
                                             bool searchInDescriptions = true);
    // A name whose last part has no "." gets ".params". Refused, and told,
    // while the values held are not the vehicle's as one reading.
    Q_INVOKABLE void saveToFile(const QString& filename);
    // False, with a message to the user, when the file cannot be read; false
    // without a vehicle to compare with.
    Q_INVOKABLE bool buildDiffFromFile(const QString& filename);
    Q_INVOKABLE void clearDiff();
    // Writes every difference whose load is set.
    Q_INVOKABLE void sendDiff();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void resetAllToDefaults();
    Q_INVOKABLE void resetAllToVehicleConfiguration();

signals:
    void searchTextChanged(const QString& searchText);
    void currentCategoryChanged();
    void currentGroupChanged();
    void showModifiedOnlyChanged();
    void diffOtherVehicleChanged(bool diffOtherVehicle);
    void diffMultipleComponentsChanged(bool diffMultipleComponents);
    void parametersChanged();

public slots:
    void _currentCategoryChanged();
    void _currentGroupChanged();
    void _searchTextChanged();
    void _buildLists();
    void _buildListsForComponent(int componentId);
    void _factAdded(int componentId, Fact* fact);

private:
    ParameterEditorCategory* _category(const QString& name, bool sorted);
    ParameterEditorGroup* _group(ParameterEditorCategory* category, const QString& name, bool sorted);
    void _moveCategory(const QString& name, int index);
    void _addDiffLine(ParameterManager& parameterManager, const QString& line, int& firstComponentId);
    // The vehicle's, or null once the vehicle is gone.
    ParameterManager* _parameterManager() const;
    void _forgetFacts();

    QString _searchText;
    ParameterEditorCategory* _currentCategory = nullptr;
    ParameterEditorGroup* _currentGroup = nullptr;
    bool _showModifiedOnly = false;
    bool _diffOtherVehicle = false;
    bool _diffMultipleComponents = false;
    QmlObjectListModel* _categories;
    QmlObjectListModel* _diffList;
    QmlObjectListModel* _searchParameters;
    QmlObjectListModel* _parameters = nullptr;
    QMap<QString, ParameterEditorCategory*> _categoryMap;
};
