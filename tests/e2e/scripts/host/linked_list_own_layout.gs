// The LinkedList natives declared by a script on a LinkedData class of its
// own, whose members hold numbers where the natives look for the name and
// the data object: they read those as no name and no object.
include "gs.gs"

class LinkedData
{
  public int tag;
  public int name;
  public int value;
  public int data;
};

class LinkedList
{
  public LinkedData[] items = new LinkedData[0];

  public native void AddInternal(LinkedData[] items, LinkedData data, bool flag);
  public native void SortInternal(LinkedData[] items);
};

class OwnLayoutProbe
{
  LinkedList list = new LinkedList();

  public int Add(int name, int value, int data, bool unique)
  {
    LinkedData item = new LinkedData();
    item.name = name;
    item.value = value;
    item.data = data;
    list.AddInternal(list.items, item, unique);
    return list.items.size();
  }
  public string Sort(void)
  {
    list.SortInternal(list.items);
    string text = "";
    int i;
    for (i = 0; i < list.items.size(); i++)
      text = text + list.items[i].value + ",";
    return text;
  }
};
