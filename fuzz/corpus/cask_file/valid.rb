  cask 'karstwell' do  

  version '7.2.0,1500'
  sha256 'abc'
  url 'https://example.org/download/v7.2.0/Karstwell.zip'
  name 'Karstwell'
end
